// The generic page of the front-end. It reads the program's snapshot of everything open
// (long poll on /state), shows it, and posts the user's input to /event; the program changes
// its models and publishes the next snapshot. The page keeps no state of its own beyond what
// the user is typing and which menu is open. Every text is set as text, never as markup.
'use strict';

const token = new URLSearchParams(location.search).get('t') || '';
const headers = { 'X-Kavo-Token': token };
let version = 0;
let ended = false;
let openMenu = '';           // key of the open popup menu
const views = new Map();     // entry id -> { sig, el, controls: Map(key -> updater) }
const pendingText = new Map();  // control key -> texts sent and not yet seen in a snapshot
const focusSeen = new Map();    // control key -> last focus request served
const listings = new Map();     // file dialog id -> { folder, entries }

// ---- Talking to the program ----

let queue = Promise.resolve();
function send(fields) {
  const body = new URLSearchParams();
  for (const [k, v] of Object.entries(fields)) if (v !== undefined && v !== null) body.append(k, String(v));
  queue = queue.then(() => fetch('/event', {
    method: 'POST', headers: { ...headers, 'Content-Type': 'application/x-www-form-urlencoded' }, body,
  }).catch(() => {}));
  return queue;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function poll() {
  let failures = 0;
  while (!ended) {
    try {
      const r = await fetch('/state?v=' + version, { headers, cache: 'no-store' });
      if (!r.ok) throw new Error('status ' + r.status);
      const s = await r.json();
      failures = 0;
      if (s.ended) { showEnded(); return; }
      if (s.v !== version) { version = s.v; if (s.state) render(s.state); }
    } catch (e) {
      if (++failures >= 3) { showEnded(); return; }
      await sleep(400 * failures);
    }
  }
}

function showEnded() {
  ended = true;
  document.getElementById('desk').replaceChildren();
  document.getElementById('taskbar').replaceChildren();
  document.querySelectorAll('.cover.whole').forEach((e) => e.remove());
  document.getElementById('ended').hidden = false;
  document.title = 'Ended';
}

// ---- Helpers ----

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

// "&Load" shows an underlined L; "&&" is an ampersand.
function mnemonic(text) {
  const frag = document.createDocumentFragment();
  let plain = '';
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '&' && i + 1 < text.length) {
      i++;
      if (text[i] === '&') { plain += '&'; continue; }
      frag.append(plain); plain = '';
      frag.append(el('u', '', text[i]));
      continue;
    }
    plain += text[i];
  }
  frag.append(plain);
  return frag;
}
const plainText = (text) => text.replace(/&(.)/g, '$1');

function menuPopup(key, items, kind, w) {
  const pop = el('div', 'popup');
  pop.hidden = openMenu !== key;
  for (const m of items) {
    if (m.separator) { pop.append(el('hr')); continue; }
    const [label, shortcut] = m.text.split('\t');
    const b = el('button');
    b.append(mnemonic(label));
    if (shortcut) b.append('\u2003' + shortcut);
    b.disabled = !m.enabled;
    b.dataset.command = m.id;
    b.addEventListener('click', () => { openMenu = ''; pop.hidden = true; send({ w, k: kind, v: m.id }); });
    pop.append(b);
  }
  return pop;
}

function toggleMenu(key) {
  openMenu = openMenu === key ? '' : key;
  document.querySelectorAll('[data-menu]').forEach((p) => { p.querySelector('.popup').hidden = p.dataset.menu !== openMenu; });
}

// ---- Controls ----

// Builds a control's element and answers it with an updater for later snapshots.
function buildControl(w, p, c, key) {
  const ev = (k, extra) => send({ w, p: p >= 0 ? p : undefined, c: c.id, k, ...extra });
  let root; let update;
  const labelled = (input) => {
    if (!c.label) return input;
    const l = el('label', 'inline');
    l.append(mnemonic(c.label), input);
    return l;
  };
  switch (c.kind) {
    case 'static': {
      const text = el('span', 'static');
      update = (c) => { text.replaceChildren(mnemonic(c.text)); };
      root = labelled(text);
      break;
    }
    case 'group': {
      root = el('fieldset');
      const legend = el('legend');
      root.append(legend);
      update = (c) => { legend.replaceChildren(mnemonic(c.text)); };
      break;
    }
    case 'button': {
      root = el('button', 'push');
      root.addEventListener('click', () => ev('click'));
      update = (c) => { root.replaceChildren(mnemonic(c.text)); root.disabled = !c.enabled; };
      break;
    }
    case 'check':
    case 'radio': {
      root = el('label', 'inline');
      const input = el('input');
      input.type = c.kind === 'check' ? 'checkbox' : 'radio';
      input.name = key + ':' + c.radioGroup;
      const text = el('span');
      root.append(input, text);
      input.addEventListener('click', (e) => { e.preventDefault(); ev('click'); });
      update = (c) => { input.checked = !!c.check; input.disabled = !c.enabled; text.replaceChildren(mnemonic(c.text)); };
      break;
    }
    case 'edit': {
      const input = c.multiLine ? el('textarea') : el('input');
      if (!c.multiLine) input.type = c.password ? 'password' : 'text';
      if (c.number) input.inputMode = 'numeric';
      if (c.maxLength > 0) input.maxLength = c.maxLength;
      input.addEventListener('input', () => {
        if (c.number && /\D/.test(input.value)) input.value = input.value.replace(/\D/g, '');
        const sent = pendingText.get(key) || [];
        sent.push(input.value);
        pendingText.set(key, sent);
        ev('text', { v: input.value });
      });
      input.addEventListener('blur', () => ev('blur'));
      root = labelled(input);
      update = (c) => {
        input.readOnly = c.readOnly; input.disabled = !c.enabled;
        const sent = pendingText.get(key) || [];
        const at = sent.indexOf(c.text);
        if (at >= 0) sent.splice(0, at + 1);
        // Our own typing on its way keeps the local text; a change of the program wins.
        if (input.value !== c.text && (at < 0 || sent.length === 0)) { input.value = c.text; sent.length = 0; }
      };
      break;
    }
    case 'combo':
    case 'list': {
      const select = el('select');
      if (c.kind === 'list') { select.size = 6; select.multiple = c.multi; }
      let itemsSig = '';
      select.addEventListener('change', () => {
        if (select.multiple) {
          ev('select', { v: [...select.selectedOptions].map((o) => o.index).join(',') });
        } else {
          ev('select', { v: select.selectedIndex });
        }
      });
      select.addEventListener('dblclick', () => ev('dblclick', { v: select.selectedIndex }));
      select.addEventListener('blur', () => ev('blur'));
      root = labelled(select);
      update = (c) => {
        const sig = JSON.stringify(c.items);
        if (sig !== itemsSig) {
          itemsSig = sig;
          select.replaceChildren(...c.items.map((item) => el('option', '', item[0])));
        }
        if (c.multi) {
          [...select.options].forEach((o, i) => { o.selected = c.selections.includes(i); });
        } else {
          select.selectedIndex = c.selection;
        }
        select.disabled = !c.enabled;
      };
      break;
    }
    case 'report': {
      root = el('table', 'report');
      update = (c) => {
        const head = el('tr');
        for (const col of c.columns) { const th = el('th', '', col.title); th.style.minWidth = col.width + 'px'; head.append(th); }
        const rows = c.items.map((item, index) => {
          const tr = el('tr', index === c.selection ? 'selected' : '');
          for (const cell of item) tr.append(el('td', '', cell));
          tr.addEventListener('click', () => { if (c.enabled) ev('select', { v: index }); });
          tr.addEventListener('dblclick', () => { if (c.enabled) ev('dblclick', { v: index }); });
          return tr;
        });
        root.replaceChildren(el('thead'), el('tbody'));
        root.tHead.append(head);
        root.tBodies[0].append(...rows);
      };
      break;
    }
    case 'tree': {
      root = el('ul', 'tree');
      root.tabIndex = 0;
      let current = c;
      root.addEventListener('keydown', (e) => {
        if (e.key === 'F2' && current.labelEditing && current.selection) ev('labelbegin', { i: current.selection });
      });
      update = (c) => {
        current = c;
        const children = new Map();
        for (const item of c.items) {
          if (!children.has(item.parent)) children.set(item.parent, []);
          children.get(item.parent).push(item);
        }
        const build = (parent) => {
          const ul = el('ul');
          for (const item of children.get(parent) || []) {
            const li = el('li');
            if (c.editing === item.id) {
              const input = el('input');
              input.value = c.editText;
              let done = false;
              const finish = (value) => { if (!done) { done = true; ev('labelend', { i: item.id, v: value }); } };
              input.addEventListener('keydown', (e) => {
                if (e.key === 'Enter') finish(input.value);
                if (e.key === 'Escape') finish(undefined);
              });
              input.addEventListener('blur', () => finish(input.value));
              li.append(input);
              setTimeout(() => input.focus(), 0);
            } else {
              const span = el('span', item.id === c.selection ? 'selected' : '', item.text);
              span.addEventListener('click', () => {
                if (!c.enabled) return;
                if (item.id === c.selection && c.labelEditing) ev('labelbegin', { i: item.id });
                else ev('select', { v: item.id });
              });
              span.addEventListener('dblclick', () => { if (c.enabled) ev('dblclick', { v: item.id }); });
              li.append(span);
            }
            if (children.has(item.id)) li.append(build(item.id));
            ul.append(li);
          }
          return ul;
        };
        root.replaceChildren(...build(0).childNodes);
      };
      break;
    }
    case 'ip': {
      const box = el('span', 'ip');
      const fields = [0, 1, 2, 3].map(() => { const i = el('input'); i.inputMode = 'numeric'; i.maxLength = 3; return i; });
      fields.forEach((f, i) => { box.append(f); if (i < 3) box.append('.'); });
      const changed = () => {
        const v = fields.map((f) => f.value.replace(/\D/g, ''));
        ev('ip', { v: v.every((x) => x === '') ? '' : v.map((x) => String(Math.min(255, Number(x || 0)))).join('.') });
      };
      fields.forEach((f) => f.addEventListener('change', changed));
      root = labelled(box);
      update = (c) => {
        const parts = c.address ? c.address.split('.') : ['', '', '', ''];
        fields.forEach((f, i) => { if (document.activeElement !== f) f.value = parts[i]; f.disabled = !c.enabled; });
      };
      break;
    }
    case 'progress': {
      const bar = el('progress');
      root = labelled(bar);
      update = (c) => { bar.max = Math.max(1, c.high - c.low); bar.value = c.position - c.low; };
      break;
    }
    case 'picture': {
      const img = el('img');
      root = img;
      update = (c) => {
        const src = c.picture ? '/picture?n=' + c.picture + '&t=' + encodeURIComponent(token) : '';
        if (img.getAttribute('src') !== src) { if (src) img.src = src; else img.removeAttribute('src'); }
        img.alt = c.text;
      };
      break;
    }
    default:
      root = el('span', 'static', c.text);
      update = () => {};
  }
  root.classList.add('control');
  root.dataset.key = key;
  const full = (c) => {
    update(c);
    root.hidden = !c.visible;
    if (c.focus && focusSeen.get(key) !== c.focus) {
      focusSeen.set(key, c.focus);
      const target = root.matches('input,textarea,select,button') ? root : root.querySelector('input,textarea,select,button');
      if (target) {
        setTimeout(() => {
          target.focus();
          if (target.setSelectionRange && target.value !== undefined) {
            const end = c.selEnd < 0 ? target.value.length : c.selEnd;
            try { target.setSelectionRange(c.selStart, end); } catch (e) { /* not a text field */ }
          }
        }, 0);
      }
    }
  };
  full(c);
  return { root, update: full };
}

// Lays out controls: each on a row of its own unless it stands beside the previous one;
// controls of a group box inside it.
function buildControls(w, p, controls, container, updaters) {
  const groups = new Map();
  let row = null;
  for (const c of controls) {
    const key = w + ':' + p + ':' + c.id;
    const { root, update } = buildControl(w, p, c, key);
    updaters.set(key, update);
    const parent = (c.group && groups.get(c.group)) || container;
    if (c.sameRow && row && row.parentNode === parent) {
      row.append(root);
    } else {
      row = el('div', 'row');
      row.append(root);
      parent.append(row);
    }
    if (c.kind === 'group') groups.set(c.id, root);
  }
}

function updateControls(w, p, controls, updaters) {
  for (const c of controls) {
    const update = updaters.get(w + ':' + p + ':' + c.id);
    if (update) update(c);
  }
}

// ---- Windows ----

function controlSig(controls) {
  return controls.map((c) => [c.id, c.kind, c.group || 0, !!c.sameRow, !!c.multi, !!c.multiLine, c.label || '']);
}

function signature(win) {
  return JSON.stringify([win.type, win.minimised, win.menu, win.sysmenu, win.keys,
    win.controls && controlSig(win.controls),
    win.pages && win.pages.map((p) => [p.title, controlSig(p.controls)]),
    win.type === 'box' || win.type === 'file' ? win : null]);
}

function buildWindow(win) {
  const view = { sig: signature(win), controls: new Map() };
  const w = win.id;
  if (win.type === 'main' && win.minimised) {
    const item = el('div', 'taskbar-item');
    item.dataset.menu = 'sys' + w;
    const button = el('button', 'taskbutton');
    button.addEventListener('click', () => toggleMenu('sys' + w));
    button.addEventListener('contextmenu', (e) => { e.preventDefault(); toggleMenu('sys' + w); });
    item.append(button, menuPopup('sys' + w, win.sysmenu, 'syscommand', w));
    view.el = item;
    view.caption = button;
    view.taskbar = true;
    return view;
  }
  if (win.type === 'box') return buildBox(win, view);
  if (win.type === 'file') return buildFile(win, view);

  const frame = el('div', 'window');
  frame.dataset.window = w;
  const title = el('div', 'title');
  const sys = el('span', 'sysmenu');
  sys.dataset.menu = 'sys' + w;
  const sysButton = el('button', '', '\u2261');
  sysButton.title = 'System menu';
  sysButton.addEventListener('click', () => toggleMenu('sys' + w));
  sys.append(sysButton, menuPopup('sys' + w, win.sysmenu, 'syscommand', w));
  const caption = el('span', 'text');
  const close = el('button', '', '\u00d7');
  close.title = 'Close';
  close.addEventListener('click', () => send({ w, k: 'close' }));
  // A window without a system menu has neither the menu nor the close box.
  if (win.sysmenu.length) title.append(sys, caption, close);
  else title.append(caption);
  frame.append(title);
  view.caption = caption;

  if (win.type === 'main' && win.menu.length) {
    const bar = el('div', 'menubar');
    win.menu.forEach((popup, i) => {
      const m = el('span', 'menu');
      m.dataset.menu = 'menu' + w + ':' + i;
      const b = el('button');
      b.append(mnemonic(popup.text));
      b.addEventListener('click', () => toggleMenu('menu' + w + ':' + i));
      m.append(b, menuPopup('menu' + w + ':' + i, popup.items || [], 'command', w));
      bar.append(m);
    });
    frame.append(bar);
  }
  const body = el('div', 'body');
  frame.append(body);
  buildControls(w, -1, win.controls || [], body, view.controls);

  if (win.type === 'sheet') {
    const tabs = el('div', 'tabs');
    const pages = [];
    win.pages.forEach((page, i) => {
      const tab = el('button');
      tab.append(mnemonic(page.title));
      tab.addEventListener('click', () => send({ w, k: 'page', v: i }));
      tabs.append(tab);
      const div = el('div', 'page');
      buildControls(w, i, page.controls, div, view.controls);
      pages.push({ tab, div });
    });
    body.append(tabs, ...pages.map((p) => p.div));
    const buttons = el('div', 'buttons');
    view.sheetButtons = win.buttons.map((b) => {
      const button = el('button', 'push');
      button.append(mnemonic(b.text));
      button.addEventListener('click', () => send({ w, k: 'command', v: b.id }));
      buttons.append(button);
      return button;
    });
    body.append(buttons);
    view.pages = pages;
  }
  view.el = frame;
  return view;
}

function updateWindow(view, win) {
  if (view.caption) view.caption.textContent = win.caption;
  if (win.type === 'box' || win.type === 'file') return;
  updateControls(win.id, -1, win.controls || [], view.controls);
  if (win.type === 'sheet') {
    win.pages.forEach((page, i) => {
      view.pages[i].tab.classList.toggle('active', i === win.active);
      view.pages[i].div.hidden = i !== win.active;
      updateControls(win.id, i, page.controls, view.controls);
    });
    win.buttons.forEach((b, i) => { view.sheetButtons[i].disabled = !b.enabled; });
  }
}

function buildBox(win, view) {
  const frame = el('div', 'window box');
  frame.dataset.window = win.id;
  frame.setAttribute('role', 'alertdialog');
  const title = el('div', 'title');
  view.caption = el('span', 'text');
  title.append(view.caption);
  if (win.closable) {
    const close = el('button', '', '\u00d7');
    close.addEventListener('click', () => send({ w: win.id, k: 'close' }));
    title.append(close);
  }
  const body = el('div', 'body');
  const message = el('div', 'message');
  message.append(el('span', 'icon ' + win.icon), el('span', 'text', win.text));
  const buttons = el('div', 'buttons');
  for (const b of win.buttons) {
    const button = el('button', 'push');
    button.append(mnemonic(b.text));
    button.addEventListener('click', () => send({ w: win.id, k: 'answer', v: b.id }));
    buttons.append(button);
  }
  body.append(message, buttons);
  frame.append(title, body);
  frame.tabIndex = -1;
  frame.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && win.closable) send({ w: win.id, k: 'close' });
  });
  setTimeout(() => { const first = buttons.querySelector('button'); if (first) first.focus(); }, 0);
  view.el = frame;
  return view;
}

function buildFile(win, view) {
  const w = win.id;
  const frame = el('div', 'window file');
  frame.dataset.window = w;
  const title = el('div', 'title');
  view.caption = el('span', 'text');
  const close = el('button', '', '\u00d7');
  close.addEventListener('click', () => send({ w, k: 'cancel' }));
  title.append(view.caption, close);
  const body = el('div', 'body');
  const where = el('div', 'row');
  const up = el('button', 'push', 'Up');
  up.addEventListener('click', () => send({ w, k: 'folder', v: win.folder.replace(/\/[^/]*\/?$/, '') || '/' }));
  where.append(el('span', '', 'Look in: ' + win.folder), up);
  const listing = el('div', 'listing');
  const name = el('input');
  name.value = win.name;
  const nameRow = el('div', 'row');
  const nameLabel = el('label', 'inline');
  nameLabel.append('File name:', name);
  const filter = el('select');
  for (const f of win.filters) filter.append(el('option', '', f.name + ' (' + f.patterns.join(';') + ')'));
  nameRow.append(nameLabel, filter);
  const refusal = el('div', 'refusal', win.refusal);
  const buttons = el('div', 'buttons');
  const ok = el('button', 'push', win.save ? 'Save' : 'Open');
  ok.addEventListener('click', () => send({ w, k: 'file', v: name.value }));
  const cancel = el('button', 'push', 'Cancel');
  cancel.addEventListener('click', () => send({ w, k: 'cancel' }));
  name.addEventListener('keydown', (e) => { if (e.key === 'Enter') ok.click(); });
  buttons.append(ok, cancel);
  body.append(where, listing, nameRow, refusal, buttons);
  frame.append(title, body);
  fetch('/files?w=' + w + '&dir=' + encodeURIComponent(win.folder), { headers })
    .then((r) => (r.ok ? r.json() : []))
    .then((entries) => {
      for (const entry of entries) {
        const row = el('div', entry.folder ? 'folder' : 'entry', entry.name);
        row.addEventListener('click', () => {
          listing.querySelectorAll('.chosen').forEach((e) => e.classList.remove('chosen'));
          row.classList.add('chosen');
          if (!entry.folder) name.value = entry.name;
        });
        row.addEventListener('dblclick', () => {
          if (entry.folder) send({ w, k: 'folder', v: win.folder.replace(/\/$/, '') + '/' + entry.name });
          else ok.click();
        });
        listing.append(row);
      }
    })
    .catch(() => {});
  setTimeout(() => name.focus(), 0);
  view.el = frame;
  return view;
}

// ---- The whole snapshot ----

function render(state) {
  document.body.classList.toggle('wait', state.wait);
  const desk = document.getElementById('desk');
  const taskbar = document.getElementById('taskbar');
  const seen = new Set();
  for (const win of state.windows) {
    seen.add(win.id);
    let view = views.get(win.id);
    if (!view || view.sig !== signature(win)) {
      if (view) view.el.remove();
      view = buildWindow(win);
      views.set(win.id, view);
    }
    updateWindow(view, win);
  }
  for (const [id, view] of views) {
    if (!seen.has(id)) { view.el.remove(); views.delete(id); }
  }
  // Place every window: minimised ones on the task bar, boxes and file dialogs over the
  // window they belong to (or over everything), the rest on the desk.
  document.querySelectorAll('.cover').forEach((c) => { if (!c.firstChild || !views.has(Number(c.firstChild.dataset.window))) c.remove(); });
  const modal = state.windows.filter((w) => w.modal);
  const top = modal.length ? modal[modal.length - 1] : null;
  for (const win of state.windows) {
    const view = views.get(win.id);
    if (view.taskbar) {
      if (view.el.parentNode !== taskbar) taskbar.append(view.el);
    } else if (win.type === 'box' || win.type === 'file') {
      const owner = views.get(win.owner);
      const host = owner && !owner.taskbar ? owner.el : null;
      let cover = view.el.parentNode;
      if (!cover || !cover.classList.contains('cover')) {
        cover = el('div', host ? 'cover' : 'cover whole');
        cover.append(view.el);
      }
      const parent = host || document.body;
      if (cover.parentNode !== parent) parent.append(cover);
    } else if (view.el.parentNode !== desk) {
      desk.append(view.el);
    }
  }
  // Only the topmost modal thing takes input; a box's owner stays live under its cover.
  for (const win of state.windows) {
    const active = !top || win.id === top.id || ((top.type === 'box' || top.type === 'file') && win.id === top.owner);
    views.get(win.id).el.inert = !active;
  }
  const mainWindow = state.windows.find((w) => w.type === 'main');
  document.title = mainWindow ? mainWindow.caption : (state.windows[0] ? state.windows[0].caption : 'KAVO');
  lastState = state;
}

let lastState = null;

// Accelerators of the main windows ("Alt+F4") and Escape for a box.
document.addEventListener('keydown', (e) => {
  if (!lastState || ended) return;
  const name = (e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '') + (e.shiftKey ? 'Shift+' : '') +
    (e.key.length === 1 ? e.key.toUpperCase() : e.key);
  const modal = lastState.windows.some((w) => w.modal);
  if (modal) return;
  for (const win of lastState.windows) {
    if (win.type !== 'main') continue;
    const hit = (win.keys || []).find((k) => k.key === name);
    if (hit) { e.preventDefault(); send({ w: win.id, k: 'command', v: hit.command }); return; }
  }
});

document.addEventListener('click', (e) => {
  if (openMenu && !e.target.closest('[data-menu]')) toggleMenu(openMenu);
});

poll();
