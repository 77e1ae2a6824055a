// Sample script: sends the `greet` command with the text of #greet-input and shows the reply in #greet-msg.
let greetInputEl;
let greetMsgEl;

async function greet() {
  const bridge = window.__KORVANE__;
  if (!bridge) {
    greetMsgEl.textContent = 'The desktop bridge is not available.';
    return;
  }
  try {
    greetMsgEl.textContent = await bridge.core.invoke('greet', { name: greetInputEl.value });
  } catch (err) {
    greetMsgEl.textContent = String(err);
  }
}

function bind() {
  greetInputEl = document.querySelector('#greet-input');
  greetMsgEl = document.querySelector('#greet-msg');
  const form = document.querySelector('#greet-form');
  if (!form || !greetInputEl || !greetMsgEl) return;
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    greet();
  });
}

if (document.readyState === 'loading') window.addEventListener('DOMContentLoaded', bind);
else bind();
