// The simulated device's front panel: draws the screen as the server reports
// its changes, and turns buttons and PC keys into the device's key events.
"use strict";

const canvas = document.getElementById("screen");
const ctx = canvas.getContext("2d");
const statusLine = document.getElementById("status");
const REPEAT_DELAY_MS = 400;
const REPEAT_EVERY_MS = 100;

// Frames drawn since the page loaded; the tests read it.
window.panelFrames = 0;

function setStatus(text, bad) {
  statusLine.textContent = text;
  statusLine.classList.toggle("bad", !!bad);
}

// RGB565 to 8-bit channels, the low bits repeating the high ones so that
// full intensity stays 255.
function drawRect(view, x, y, w, h) {
  const img = ctx.createImageData(w, h);
  const out = img.data;
  for (let i = 0, o = 0; i < w * h; i++, o += 4) {
    const p = view.getUint16(12 + i * 2, true);
    const r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    out[o] = (r << 3) | (r >> 2);
    out[o + 1] = (g << 2) | (g >> 4);
    out[o + 2] = (b << 3) | (b >> 2);
    out[o + 3] = 255;
  }
  ctx.putImageData(img, x, y);
}

async function followScreen() {
  let version = 0;
  for (;;) {
    try {
      const res = await fetch("/frame?since=" + version, { cache: "no-store" });
      if (!res.ok) throw new Error("HTTP " + res.status);
      const view = new DataView(await res.arrayBuffer());
      const v = view.getUint32(0, true);
      const x = view.getUint16(4, true), y = view.getUint16(6, true);
      const w = view.getUint16(8, true), h = view.getUint16(10, true);
      if (w > 0 && h > 0 && view.byteLength >= 12 + w * h * 2) {
        drawRect(view, x, y, w, h);
        window.panelFrames++;
        window.panelDrawnAt = Date.now();
      }
      version = v;
      setStatus("live");
    } catch (e) {
      setStatus("no connection to the device, retrying…", true);
      version = 0;
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

async function postJSON(path, obj) {
  const res = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(obj),
  });
  if (!res.ok) throw new Error((await res.text()).trim() || "HTTP " + res.status);
  return res.status === 204 ? null : res.json();
}

// Key events leave one after another, so a release never overtakes its press.
let keyQueue = Promise.resolve();
function sendKey(code, value) {
  keyQueue = keyQueue.then(() => postJSON("/key", { code, value })).catch((e) => {
    setStatus("key " + code + " not sent: " + e.message, true);
  });
  return keyQueue;
}

function pcKeyName(k) {
  if (k === " ") return "Space";
  if (k.length === 1) return k.toUpperCase();
  return k;
}

// ---------------------------------------------------------------- keys --

function makeButton(key) {
  const b = document.createElement("button");
  b.type = "button";
  b.id = "key-" + key.id;
  b.className = "key" + (key.encoder ? " encoder" : "");
  b.dataset.code = key.code;
  b.tabIndex = -1;
  b.title = key.label + " (code " + key.code + "; PC: " + key.pc.map(pcKeyName).join(", ") + ")";
  const label = document.createElement("span");
  label.className = "label";
  label.textContent = key.label;
  const hint = document.createElement("span");
  hint.className = "hint";
  hint.textContent = key.pc.map(pcKeyName).join(" ");
  b.append(label, hint);

  let held = false, timer = null;
  const release = () => {
    if (!held) return;
    held = false;
    clearTimeout(timer);
    b.classList.remove("down");
    sendKey(key.code, 0);
  };
  b.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();  // keeps the focus (and the keyboard) on the page
    if (key.encoder) {
      sendKey(key.code, 1);
      sendKey(key.code, 0);
      return;
    }
    if (held) return;
    held = true;
    b.classList.add("down");
    b.setPointerCapture(e.pointerId);
    sendKey(key.code, 1);
    const repeat = () => {
      sendKey(key.code, 2);
      timer = setTimeout(repeat, REPEAT_EVERY_MS);
    };
    timer = setTimeout(repeat, REPEAT_DELAY_MS);
  });
  b.addEventListener("pointerup", release);
  b.addEventListener("pointercancel", release);
  b.addEventListener("lostpointercapture", release);
  return b;
}

function setUpKeys(keys) {
  const box = document.getElementById("keys");
  const rows = document.querySelector("#keymap tbody");
  const byPcKey = new Map();
  const groups = new Map();
  for (const key of keys) {
    if (!groups.has(key.group)) {
      const set = document.createElement("fieldset");
      const legend = document.createElement("legend");
      legend.textContent = key.group;
      set.append(legend);
      box.append(set);
      groups.set(key.group, set);
    }
    groups.get(key.group).append(makeButton(key));
    const tr = document.createElement("tr");
    tr.dataset.code = key.code;
    for (const text of [key.label, String(key.code), key.pc.map(pcKeyName).join(", ")]) {
      const td = document.createElement("td");
      td.textContent = text;
      tr.append(td);
    }
    rows.append(tr);
    for (const k of key.pc) byPcKey.set(k, key);
  }

  // Held PC keys by physical key, so a release matches its press even when
  // Shift changed the character in between.
  const held = new Map();
  const lookup = (e) => byPcKey.get(e.key.length === 1 ? e.key.toLowerCase() : e.key);
  document.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const key = lookup(e);
    if (!key) return;
    e.preventDefault();
    if (key.encoder) {
      sendKey(key.code, 1);
      sendKey(key.code, 0);
    } else if (held.has(e.code)) {
      sendKey(held.get(e.code), 2);
    } else {
      held.set(e.code, key.code);
      sendKey(key.code, 1);
    }
  });
  document.addEventListener("keyup", (e) => {
    if (held.has(e.code)) {
      e.preventDefault();
      sendKey(held.get(e.code), 0);
      held.delete(e.code);
    } else if (lookup(e)) {
      e.preventDefault();
    }
  });
  // A key held while the page loses the focus would never see its release.
  window.addEventListener("blur", () => {
    for (const code of held.values()) sendKey(code, 0);
    held.clear();
  });
}

// --------------------------------------------------------------- media --

function showMedia(state) {
  for (const [medium, s] of Object.entries(state)) {
    const label = document.getElementById("state-" + medium);
    if (!label) continue;
    label.textContent = s;
    document.getElementById("insert-" + medium).disabled = s === "inserted";
    document.getElementById("remove-" + medium).disabled = s === "removed";
  }
}

async function refreshMedia() {
  try {
    const res = await fetch("/media", { cache: "no-store" });
    if (res.ok) showMedia(await res.json());
  } catch (e) {
    // the screen loop reports a lost connection
  }
}

for (const b of document.querySelectorAll("#media button")) {
  b.tabIndex = -1;
  // Never focused, so Enter and Space stay the device's keys.
  b.addEventListener("mousedown", (e) => e.preventDefault());
  b.addEventListener("click", async () => {
    b.disabled = true;
    try {
      showMedia(await postJSON("/media", { medium: b.dataset.medium, action: b.dataset.action }));
    } catch (e) {
      setStatus(b.textContent + ": " + e.message, true);
      refreshMedia();
    }
  });
}

// ---------------------------------------------------------------- board --

const BOARD_EVERY_MS = 250;

// "amplifier: boost +2.0 dB, power on", from what the program last asked.
function boardLine(b) {
  const parts = [];
  if (b.boost !== null) parts.push("boost " + (b.boost >= 0 ? "+" : "") + b.boost.toFixed(1) + " dB");
  if (b.mask) parts.push("muted");
  if (b.power !== null) parts.push("power " + (b.power ? "on" : "off"));
  return "amplifier: " + (parts.length ? parts.join(", ") : "none");
}

async function followBoard() {
  const line = document.getElementById("board");
  for (;;) {
    try {
      const res = await fetch("/board", { cache: "no-store" });
      if (res.ok) line.textContent = boardLine(await res.json());
    } catch (e) {
      // the screen loop reports a lost connection
    }
    await new Promise((r) => setTimeout(r, BOARD_EVERY_MS));
  }
}

fetch("/keys").then((r) => r.json()).then(setUpKeys).then(() => {
  document.body.dataset.ready = "1";
}).catch((e) => setStatus("cannot load the keys: " + e.message, true));
refreshMedia();
setInterval(refreshMedia, 2000);
followScreen();
followBoard();
