#!/usr/bin/env python3
"""Build-time generator of the permission tables.

Reads the permission manifests (one JSON file per manifest) and the capability of window "main",
checks the naming rules, resolves the capability into the granted table and writes C++ that builds
the PermissionCatalogue and the MainWindowCapability at start-up without parsing anything.

Usage: generate_permissions.py --capability FILE --out FILE.cpp [--header FILE.h] MANIFEST.json...

Any rule broken by the data ends the generator with exit code 1 and one line per fault on the
standard error stream, "korvane-permissions: error: <file>: <what>", so the build stops there.
Python 3 standard library only.
"""

import argparse
import json
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "codegen"))
from cpp_literal import cpp_string_literal as cpp_str  # noqa: E402

PROG = "korvane-permissions"

IDENT_RE = re.compile(r"^(allow|deny)-[a-z0-9]+(-[a-z0-9]+)*$")
SET_RE = re.compile(r"^[a-z0-9]+(-[a-z0-9]+)*$")
COMMAND_RE = re.compile(r"^[a-z][a-z0-9]*(_[a-z0-9]+)*$")
PLUGIN_KEY_RE = re.compile(r"^[a-z][a-z0-9]*(-[a-z0-9]+)*$")
CORE_KEY_RE = re.compile(r"^core(:[a-z][a-z0-9]*)?$")

MANIFEST_FIELDS = {"manifest", "default", "sets", "permissions", "global_scope_schema"}
SET_FIELDS = {"identifier", "description", "members"}
PERMISSION_FIELDS = {"identifier", "description", "commands_allow", "commands_deny", "scope_allow",
                     "scope_deny", "platforms", "permission_version"}
PLATFORMS = {"linux", "macos", "windows", "android", "ios"}
CAPABILITY_FIELDS = {"identifier", "description", "local", "remote", "windows", "webviews", "permissions"}


class DataError(Exception):
    def __init__(self, where, what):
        super().__init__(f"{where}: {what}")


def byte_key(text):
    return text.encode("utf-8")


def hyphenated(command):
    return command.replace("_", "-")


# ---------------------------------------------------------------------------------------------
# Reading and checking the manifests


class Manifest:
    def __init__(self, path, key):
        self.path = path
        self.key = key
        self.default_set = None   # {"identifier", "description", "members"}
        self.sets = {}            # identifier -> set
        self.permissions = {}     # identifier -> permission dict (normalised)
        self.global_scope_schema = None

    @property
    def module(self):
        return self.key[len("core:"):] if self.key.startswith("core:") else self.key


def expect(cond, where, what):
    if not cond:
        raise DataError(where, what)


def check_fields(obj, allowed, where, what):
    expect(isinstance(obj, dict), where, f"{what} must be a JSON object")
    unknown = sorted(set(obj) - allowed)
    expect(not unknown, where, f"{what} has unknown field(s) {', '.join(map(json.dumps, unknown))}")


def string_list(value, where, what):
    expect(isinstance(value, list) and all(isinstance(v, str) for v in value), where,
           f"{what} must be a list of texts")
    return list(value)


def read_set(raw, where, identifier):
    check_fields(raw, SET_FIELDS, where, f'set "{identifier}"')
    if "identifier" in raw:
        expect(raw["identifier"] == identifier, where,
               f'set "{identifier}" carries the identifier {json.dumps(raw["identifier"])}')
    description = raw.get("description", "")
    expect(isinstance(description, str), where, f'set "{identifier}": description must be a text')
    members = string_list(raw.get("members", []), where, f'members of set "{identifier}"')
    seen = set()
    for m in members:
        expect(m not in seen, where, f'set "{identifier}" lists member "{m}" twice')
        seen.add(m)
    return {"identifier": identifier, "description": description, "members": members}


def read_permission(raw, where):
    check_fields(raw, PERMISSION_FIELDS, where, "a permission")
    ident = raw.get("identifier")
    expect(isinstance(ident, str), where, "a permission has no identifier")
    expect(IDENT_RE.match(ident) is not None, where,
           f'permission identifier "{ident}" must be "allow-" or "deny-" followed by lower-case words '
           f"joined by hyphens")
    p = {"identifier": ident}
    if "description" in raw:
        expect(isinstance(raw["description"], str), where, f'"{ident}": description must be a text')
        p["description"] = raw["description"]
    p["commands_allow"] = string_list(raw.get("commands_allow", []), where, f'"{ident}": commands_allow')
    p["commands_deny"] = string_list(raw.get("commands_deny", []), where, f'"{ident}": commands_deny')
    for field in ("scope_allow", "scope_deny"):
        if field in raw:
            expect(isinstance(raw[field], list), where, f'"{ident}": {field} must be a list')
            p[field] = raw[field]
    if "platforms" in raw:
        plats = string_list(raw["platforms"], where, f'"{ident}": platforms')
        bad = [x for x in plats if x not in PLATFORMS]
        expect(not bad, where, f'"{ident}": unknown platform(s) {", ".join(bad)}')
        p["platforms"] = plats
    if "permission_version" in raw:
        v = raw["permission_version"]
        expect(isinstance(v, int) and not isinstance(v, bool) and 0 < v < 2**64, where,
               f'"{ident}": permission_version must be a whole number above zero')
        p["permission_version"] = v

    allow, deny = p["commands_allow"], p["commands_deny"]
    has_scope = "scope_allow" in p or "scope_deny" in p
    for c in allow + deny:
        expect(COMMAND_RE.match(c) is not None, where,
               f'"{ident}" names command "{c}", which is not a lower-snake-case name')
    expect(not (allow and deny), where, f'"{ident}" both allows and denies commands')
    expect(not (has_scope and (allow or deny)), where,
           f'"{ident}" carries commands and scope entries together; command scopes are not supported')
    if allow or deny:
        kind, cmds = ("allow", allow) if allow else ("deny", deny)
        expect(len(cmds) == 1, where, f'"{ident}" names {len(cmds)} commands; a permission names one')
        expected = f"{kind}-{hyphenated(cmds[0])}"
        expect(ident == expected, where,
               f'"{ident}" {kind}s command "{cmds[0]}", so its identifier must be "{expected}"')
    else:
        expect(has_scope, where, f'"{ident}" allows, denies and scopes nothing')
        if ident.startswith("allow-"):
            expect("scope_deny" not in p, where, f'"{ident}" is an allow permission but carries scope_deny')
        else:
            expect("scope_allow" not in p, where, f'"{ident}" is a deny permission but carries scope_allow')
    return p


def read_manifest(path):
    try:
        with open(path, "rb") as f:
            raw = json.loads(f.read().decode("utf-8"))
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        raise DataError(path, f"cannot read the manifest: {e}")
    check_fields(raw, MANIFEST_FIELDS, path, "the manifest")
    key = raw.get("manifest")
    expect(isinstance(key, str), path, 'the manifest has no key ("manifest")')
    expect(CORE_KEY_RE.match(key) is not None or PLUGIN_KEY_RE.match(key) is not None, path,
           f'manifest key "{key}" must be "core", "core:<module>" or a plug-in identifier')
    m = Manifest(path, key)
    if "default" in raw:
        m.default_set = read_set(raw["default"], path, "default")
    for ident, s in (raw.get("sets") or {}).items():
        expect(SET_RE.match(ident) is not None and ident != "default", path,
               f'set identifier "{ident}" is not allowed')
        m.sets[ident] = read_set(s, path, ident)
    perms = raw.get("permissions", [])
    expect(isinstance(perms, list), path, "permissions must be a list")
    for rawp in perms:
        p = read_permission(rawp, path)
        ident = p["identifier"]
        expect(ident not in m.permissions, path, f'permission "{ident}" is defined twice')
        expect(ident not in m.sets, path, f'"{ident}" names both a permission and a set')
        m.permissions[ident] = p
    if "global_scope_schema" in raw:
        m.global_scope_schema = raw["global_scope_schema"]

    # Each command: exactly one allow and one deny permission, and no other permission names it.
    allowed, denied = {}, {}
    for p in m.permissions.values():
        for c in p["commands_allow"]:
            allowed.setdefault(c, []).append(p["identifier"])
        for c in p["commands_deny"]:
            denied.setdefault(c, []).append(p["identifier"])
    for c in sorted(set(allowed) | set(denied)):
        expect(len(allowed.get(c, [])) == 1, path,
               f'command "{c}" needs exactly one allow permission, has {len(allowed.get(c, []))}')
        expect(len(denied.get(c, [])) == 1, path,
               f'command "{c}" needs exactly one deny permission, has {len(denied.get(c, []))}')
    return m


class Catalogue:
    def __init__(self, manifests):
        self.manifests = {}
        for m in manifests:
            if m.key in self.manifests:
                raise DataError(m.path, f'manifest key "{m.key}" is also used by {self.manifests[m.key].path}')
            self.manifests[m.key] = m

    def ordered(self):
        return [self.manifests[k] for k in sorted(self.manifests, key=byte_key)]

    def lookup(self, ref, home, where):
        """Resolve a set member or a capability reference to ("permission"|"set", manifest, item)."""
        if ":" in ref:
            key, _, ident = ref.rpartition(":")
            m = self.manifests.get(key)
            expect(m is not None, where, f'reference "{ref}" names manifest "{key}", which does not exist')
        else:
            expect(home is not None, where, f'reference "{ref}" must be qualified with a manifest key')
            m, ident = home, ref
        if ident == "default":
            expect(m.default_set is not None, where, f'reference "{ref}": manifest "{m.key}" has no default set')
            return "set", m, m.default_set
        if ident in m.permissions:
            return "permission", m, m.permissions[ident]
        if ident in m.sets:
            return "set", m, m.sets[ident]
        raise DataError(where, f'reference "{ref}" does not resolve: manifest "{m.key}" has no "{ident}"')

    def check_sets(self):
        for m in self.ordered():
            sets = ([m.default_set] if m.default_set else []) + list(m.sets.values())
            for s in sets:
                for member in s["members"]:
                    kind, _, item = self.lookup(member, m, m.path)
                    if kind == "permission":
                        expect(item["identifier"].startswith("allow-"), m.path,
                               f'set "{s["identifier"]}" names the deny permission "{member}"; sets hold '
                               f"allow permissions only")
                # a set must not contain itself, directly or through others
                self.expand(("set", m, s), m.path, [])

    def expand(self, node, where, stack):
        """Every permission reached from node, once per path, in member order."""
        kind, m, item = node
        if kind == "permission":
            return [(m, item)]
        marker = (m.key, item["identifier"])
        expect(marker not in stack, where,
               "sets refer to each other in a cycle: " +
               " -> ".join(f"{k}:{i}" for k, i in stack + [marker]))
        reached = []
        for member in item["members"]:
            reached += self.expand(self.lookup(member, m, m.path), where, stack + [marker])
        return reached


# ---------------------------------------------------------------------------------------------
# The capability


def read_capability(path, catalogue):
    try:
        with open(path, "rb") as f:
            raw = json.loads(f.read().decode("utf-8"))
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        raise DataError(path, f"cannot read the capability: {e}")
    check_fields(raw, CAPABILITY_FIELDS, path, "the capability")
    expect(isinstance(raw.get("identifier"), str), path, "the capability has no identifier")
    local = raw.get("local", True)
    expect(isinstance(local, bool), path, "local must be true or false")
    remote = raw.get("remote", {"urls": []})
    expect(isinstance(remote, dict) and set(remote) <= {"urls"}, path, 'remote must be {"urls": [...]}')
    remote_urls = string_list(remote.get("urls", []), path, "remote urls")
    expect(local or remote_urls, path, "the capability applies to no page (not local, no remote urls)")
    windows = string_list(raw.get("windows", []), path, "windows")
    webviews = string_list(raw.get("webviews", []), path, "webviews")
    expect(windows or webviews, path, "the capability names no window and no web view")
    refs = string_list(raw.get("permissions", []), path, "permissions")
    for r in refs:
        expect(":" in r, path, f'reference "{r}" must be qualified with a manifest key')
    contexts = ([("local", None)] if local else []) + [("remote", u) for u in remote_urls]
    return {"identifier": raw["identifier"], "contexts": contexts, "windows": windows,
            "webviews": webviews, "refs": refs}


def resolve(catalogue, cap, where):
    """The granted table: lists appended per reached permission, never merged."""
    allowed, denied, global_scopes = {}, {}, {}
    for ref in cap["refs"]:
        for m, p in catalogue.expand(catalogue.lookup(ref, None, where), where, []):
            entries = [{"context": ctx, "windows": cap["windows"], "webviews": cap["webviews"]}
                       for ctx in cap["contexts"]]
            for c in p["commands_allow"]:
                allowed.setdefault(f"plugin:{m.module}|{c}", []).extend(entries)
            for c in p["commands_deny"]:
                denied.setdefault(f"plugin:{m.module}|{c}", []).extend(entries)
            if "scope_allow" in p or "scope_deny" in p:
                scope = global_scopes.setdefault(m.key, {"allow": [], "deny": []})
                scope["allow"] += p.get("scope_allow", [])
                scope["deny"] += p.get("scope_deny", [])
    return {"allowed": allowed, "denied": denied, "global_scopes": global_scopes,
            "checks_app_commands": False}


# ---------------------------------------------------------------------------------------------
# C++ output


def cpp_json(value):
    if value is None:
        return "Json(nullptr)"
    if isinstance(value, bool):
        return "Json(true)" if value else "Json(false)"
    if isinstance(value, int):
        return f"Json(std::int64_t{{{value}}})" if value < 2**63 else f"Json(std::uint64_t{{{value}u}})"
    if isinstance(value, float):
        return f"Json({value!r})"
    if isinstance(value, str):
        return f"Json(std::string({cpp_str(value)}))"
    if isinstance(value, list):
        body = "".join(f" a.push_back({cpp_json(v)});" for v in value)
        return f"[] {{ Json a = Json::array();{body} return a; }}()"
    if isinstance(value, dict):
        body = "".join(f" o[{cpp_str(k)}] = {cpp_json(v)};" for k, v in value.items())
        return f"[] {{ Json o = Json::object();{body} return o; }}()"
    raise TypeError(type(value))


def cpp_strings(items):
    return "{" + ", ".join(cpp_str(i) for i in items) + "}"


def cpp_json_list(items):
    return "std::vector<Json>{" + ", ".join(cpp_json(v) for v in items) + "}"


def emit_set(s):
    return f"shell::PermissionSet{{{cpp_str(s['identifier'])}, {cpp_str(s['description'])}, " \
           f"{cpp_strings(s['members'])}}}"


def emit_manifest(m, index):
    lines = [f"// {m.key}: {len(m.permissions)} permissions",
             f"void add_manifest_{index}(shell::PermissionCatalogue& catalogue) {{",
             "  shell::PermissionManifest m;"]
    if m.default_set is not None:
        lines.append(f"  m.default_set = {emit_set(m.default_set)};")
    for ident in sorted(m.permissions, key=byte_key):
        p = m.permissions[ident]
        extra = []
        if "description" in p:
            extra.append(f"p.description = std::string({cpp_str(p['description'])});")
        for field in ("scope_allow", "scope_deny"):
            if field in p:
                extra.append(f"p.{field} = {cpp_json_list(p[field])};")
        if "platforms" in p:
            extra.append(f"p.platforms = std::vector<std::string>{cpp_strings(p['platforms'])};")
        if "permission_version" in p:
            extra.append(f"p.permission_version = std::uint64_t{{{p['permission_version']}u}};")
        call = f"put(m, {cpp_str(ident)}, {cpp_strings(p['commands_allow'])}, {cpp_strings(p['commands_deny'])})"
        if extra:
            lines.append(f"  {{ auto& p = {call}; {' '.join(extra)} }}")
        else:
            lines.append(f"  {call};")
    for ident in sorted(m.sets, key=byte_key):
        lines.append(f"  m.permission_sets.emplace_hint(m.permission_sets.end(), {cpp_str(ident)}, "
                     f"{emit_set(m.sets[ident])});")
    if m.global_scope_schema is not None:
        lines.append(f"  m.global_scope_schema = {cpp_json(m.global_scope_schema)};")
    lines.append(f"  catalogue.emplace_hint(catalogue.end(), {cpp_str(m.key)}, std::move(m));")
    lines.append("}")
    return "\n".join(lines)


def emit_entry(e):
    kind, url = e["context"]
    ctx = "nullptr" if kind == "local" else cpp_str(url)
    return f"granted({ctx}, {cpp_strings(e['windows'])}, {cpp_strings(e['webviews'])})"


def emit_commands(name, table):
    lines = []
    for key in sorted(table, key=byte_key):
        entries = table[key]
        lines.append(f"  {{ auto& list = c.{name}.emplace_hint(c.{name}.end(), {cpp_str(key)}, "
                     f"std::vector<shell::GrantedCommand>{{}})->second;")
        for e in entries:
            lines.append(f"    list.push_back({emit_entry(e)});")
        lines.append("  }")
    return lines


def emit(catalogue, table, sources):
    manifests = catalogue.ordered()
    n_perm = sum(len(m.permissions) for m in manifests)
    n_keys = len(table["allowed"])
    n_entries = sum(len(v) for v in table["allowed"].values())
    out = [
        "// Generated by native/tools/permissions/generate_permissions.py; do not edit.",
        "// Sources: " + ", ".join(sources),
        f"// {len(manifests)} manifests, {n_perm} permissions; window main: {n_keys} keys, {n_entries} entries.",
        '#include "korvane/generated/permissions.h"',
        "",
        "#include <cstdint>",
        "#include <stdexcept>",
        "#include <string>",
        "#include <utility>",
        "#include <vector>",
        "",
        "namespace korvane::generated {",
        "namespace {",
        "using shell::Json;",
        "",
        "shell::Permission& put(shell::PermissionManifest& m, const char* identifier,",
        "                       std::vector<std::string> allow, std::vector<std::string> deny) {",
        "  shell::Permission p;",
        "  p.identifier = identifier;",
        "  p.commands_allow = std::move(allow);",
        "  p.commands_deny = std::move(deny);",
        "  return m.permissions.emplace_hint(m.permissions.end(), identifier, std::move(p))->second;",
        "}",
        "",
        "shell::WildcardPattern pattern(const char* text) {",
        "  auto compiled = shell::WildcardPattern::compile(text);",
        "  // The generator compiled the same texts at build time; failing here is a programming error.",
        "  if (!compiled) throw std::logic_error(std::string(\"bad pattern in the capability: \") + text);",
        "  return std::move(*compiled);",
        "}",
        "",
        "// One entry: its own compiled patterns. `remote_url` null means a local context.",
        "shell::GrantedCommand granted(const char* remote_url, std::vector<const char*> windows,",
        "                              std::vector<const char*> webviews) {",
        "  shell::GrantedCommand g;",
        "  g.context.local = remote_url == nullptr;",
        "  if (remote_url != nullptr) g.context.remote_url = pattern(remote_url);",
        "  for (const char* w : windows) g.window_patterns.push_back(pattern(w));",
        "  for (const char* w : webviews) g.webview_patterns.push_back(pattern(w));",
        "  return g;",
        "}",
        "",
    ]
    for i, m in enumerate(manifests):
        out.append(emit_manifest(m, i))
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("shell::PermissionCatalogue permission_catalogue() {")
    out.append("  shell::PermissionCatalogue catalogue;")
    for i, _ in enumerate(manifests):
        out.append(f"  add_manifest_{i}(catalogue);")
    out.append("  return catalogue;")
    out.append("}")
    out.append("")
    out.append("shell::MainWindowCapability main_window_capability() {")
    out.append("  shell::MainWindowCapability c;")
    out += emit_commands("allowed_commands", table["allowed"])
    out += emit_commands("denied_commands", table["denied"])
    for key in sorted(table["global_scopes"], key=byte_key):
        s = table["global_scopes"][key]
        out.append(f"  c.global_scopes.emplace_hint(c.global_scopes.end(), {cpp_str(key)}, shell::GrantedScope{{"
                   f"{cpp_json_list(s['allow'])}, {cpp_json_list(s['deny'])}}});")
    out.append(f"  c.checks_app_commands = {'true' if table['checks_app_commands'] else 'false'};")
    out.append("  return c;")
    out.append("}")
    out.append("")
    out.append("}  // namespace korvane::generated")
    return "\n".join(out) + "\n"


def emit_header(catalogue):
    manifests = catalogue.ordered()
    n_perm = sum(len(m.permissions) for m in manifests)
    return "\n".join([
        "// The permission catalogue and the granted capability of window \"main\", as resolved at build",
        "// time from native/shell/permissions/*.json and native/capabilities/main.json. Both functions",
        "// only allocate and fill the tables; nothing is read or parsed at run time.",
        "#pragma once",
        "",
        '#include "korvane/shell/acl.h"',
        "",
        "namespace korvane::generated {",
        "",
        f"// {len(manifests)} manifests keyed by manifest key, {n_perm} permissions.",
        "shell::PermissionCatalogue permission_catalogue();",
        "// The granted table of window \"main\": every entry with its own compiled label patterns.",
        "// Throws std::logic_error only if a pattern that the generator accepted fails to compile.",
        "shell::MainWindowCapability main_window_capability();",
        "",
        "}  // namespace korvane::generated",
        "",
    ])


def write_if_changed(path, text):
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return  # unchanged: keep the timestamp, nothing to rebuild
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def check_patterns(cap, where):
    # The shell's wildcard patterns accept every text; empty labels can never match a window.
    for label in cap["windows"] + cap["webviews"]:
        expect(label != "", where, "an empty window or web-view pattern matches nothing")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--capability", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--header")
    ap.add_argument("manifests", nargs="+")
    args = ap.parse_args(argv)
    try:
        catalogue = Catalogue([read_manifest(p) for p in args.manifests])
        catalogue.check_sets()
        cap = read_capability(args.capability, catalogue)
        check_patterns(cap, args.capability)
        table = resolve(catalogue, cap, args.capability)
    except DataError as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    text = emit(catalogue, table, [p.rsplit("/", 1)[-1] for p in args.manifests] +
                [args.capability.rsplit("/", 1)[-1]])
    write_if_changed(args.out, text)
    if args.header:
        write_if_changed(args.header, emit_header(catalogue))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
