"""A setup hook that returns an error ends the program: "Failed to setup app: " and the
error's text on stderr, exit code 101, no window."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


class SetupFailure(unittest.TestCase):
    def test_failed_setup_hook_ends_the_program_with_101(self):
        app = harness.App(exe=os.environ["KORVANE_SETUP_FAILURE_EXE"]).start()
        self.addCleanup(app.dispose)
        code = app.wait(30)
        self.assertEqual(code, 101)
        self.assertEqual(app.stderr, "Failed to setup app: the window could not be built\n")
        self.assertEqual(app.windows(), [])


if __name__ == "__main__":
    harness.ensure_display()
    unittest.main(verbosity=2)
