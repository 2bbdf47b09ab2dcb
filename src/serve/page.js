"use strict";
const svgNs = "http://www.w3.org/2000/svg";
const most = { table: 400 };

// Gives an element of the given tag, with attributes and children.
function el(tag, attributes, ...children) {
  const node = tag.startsWith("svg:") ? document.createElementNS(svgNs, tag.slice(4)) : document.createElement(tag);
  for (const [k, v] of Object.entries(attributes || {})) {
    if (k === "text") node.textContent = v; else if (k.startsWith("on")) node.addEventListener(k.slice(2), v); else node.setAttribute(k, v);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

// Gives a whole number field as typed: a number when it is one, else the text, which the
// server refuses with its message.
function whole(id) {
  const text = document.getElementById(id).value.trim();
  return /^[0-9]+$/.test(text) && Number.isSafeInteger(Number(text)) ? Number(text) : text;
}

function requestOf(text, seed, structures) {
  const span = document.getElementById("max_span").value.trim();
  const request = {
    sequence: text, structures: structures, seed: seed,
    uniform: document.getElementById("uniform").checked, count: true,
    gu: document.getElementById("gu").checked, min_loop: whole("min_loop"),
    max_span: span === "" ? null : whole("max_span"), layout: "arc", table: true, downloads: true, pictures: true,
  };
  if (document.getElementById("frequencies").checked) request.frequencies = true;
  return request;
}

// Gives a promise of the answer object to a fold request object: the page's only way to the
// engine. Served by rna_fold --serve it posts the request to /api/fold; where the page is
// hosted with no server (make web), rnaFoldTransport, a function of the same kind that folds
// in a Web Worker, is loaded before this script.
const askEngine = typeof rnaFoldTransport === "function" ? rnaFoldTransport : async function (request) {
  let response;
  try {
    response = await fetch("/api/fold", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(request) });
  } catch (failure) {
    throw new Error("The server cannot be reached: " + failure.message);
  }
  let answer;
  try { answer = await response.json(); } catch (failure) { throw new Error("The server gave no answer (status " + response.status + ")."); }
  if (!response.ok) throw new Error(answer.error || "The server refused the request (status " + response.status + ").");
  return answer;
};

function showError(message) {
  const result = document.getElementById("result");
  result.replaceChildren(el("p", { class: "error", id: "error", role: "alert", text: message }));
}

// Gives the partner of every position of a dot-bracket string, -1 for none.
function partnersOf(dotBracket) {
  const partner = new Array(dotBracket.length).fill(-1), open = [];
  for (let k = 0; k < dotBracket.length; ++k) {
    if (dotBracket[k] === "(") open.push(k);
    else if (dotBracket[k] === ")") { const t = open.pop(); partner[t] = k; partner[k] = t; }
  }
  return partner;
}

function pairAttributes(i, j, extra) {
  return Object.assign({ class: "bp", "data-i": i, "data-j": j }, extra);
}

// Gives a picture the engine drew, SVG text, as an element of the page; its pairs, which name
// their partners (data-i, data-j), can be pointed at.
function pictureOf(svgText) {
  const parsed = new DOMParser().parseFromString(svgText, "image/svg+xml");
  const picture = document.importNode(parsed.documentElement, true);
  for (const node of picture.querySelectorAll("[data-i][data-j]")) node.classList.add("bp");
  return picture;
}

// The cells the traceback of a structure visits, from the whole sequence: j unpaired leads
// to i..j-1; j paired with t to i..t-1 and t+1..j-1.
function tracebackCells(n, partner) {
  const cells = [], stack = n > 0 ? [[0, n - 1]] : [];
  while (stack.length) {
    const [i, j] = stack.pop();
    if (j <= i) continue;
    const t = partner[j];
    if (t >= i && t < j) { cells.push([i, j, true]); stack.push([i, t - 1], [t + 1, j - 1]); }
    else { cells.push([i, j, false]); stack.push([i, j - 1]); }
  }
  return cells;
}

function heatmapView(record, partner, caption) {
  const n = record.length, table = record.table, cell = Math.max(2, Math.min(14, Math.floor(560 / Math.max(n, 1))));
  const box = el("div", { class: "heat" }), canvas = el("canvas", { width: n * cell, height: n * cell });
  const context = canvas.getContext("2d"), best = Math.max(1, record.pairs);
  for (let i = 0; i < n; ++i) {
    for (let j = i; j < n; ++j) {
      const value = table[i][j - i];
      if (value === null) context.fillStyle = "#eceef1";
      else { const f = value / best; context.fillStyle = "rgb(" + Math.round(255 - 200 * f) + "," + Math.round(255 - 150 * f) + "," + Math.round(255 - 60 * f) + ")"; }
      context.fillRect(j * cell, i * cell, cell, cell);
    }
  }
  const overlay = el("svg:svg", { width: n * cell, height: n * cell, viewBox: "0 0 " + n * cell + " " + n * cell });
  const trace = tracebackCells(n, partner);
  for (const [i, j, paired] of trace) {
    const attributes = { x: j * cell + 0.5, y: i * cell + 0.5, width: cell - 1, height: cell - 1, fill: paired ? "rgba(232,89,12,.35)" : "none", stroke: paired ? "#e8590c" : "#333", "stroke-width": cell > 5 ? 1 : 0.5 };
    if (paired) Object.assign(attributes, pairAttributes(partner[j], j, {}));
    overlay.append(el("svg:rect", Object.assign({ class: paired ? "bp trace" : "trace" }, attributes)));
  }
  overlay.addEventListener("mousemove", event => {
    const bounds = overlay.getBoundingClientRect(), j = Math.floor((event.clientX - bounds.left) / cell), i = Math.floor((event.clientY - bounds.top) / cell);
    if (i < 0 || j < i || j >= n) { caption.textContent = ""; return; }
    const value = table[i][j - i];
    caption.textContent = "OPT(" + (i + 1) + ", " + (j + 1) + ") = " + (value === null ? "not reached from the whole sequence" : value) + (partner[j] >= i && partner[j] < j ? ";  " + (partner[j] + 1) + " pairs with " + (j + 1) : "");
  });
  box.append(canvas, overlay);
  return { box, cells: trace.length };
}

function download(name, text, type) {
  return el("a", { href: URL.createObjectURL(new Blob([text], { type: type })), download: name, text: name });
}

function fileStem(header) {
  const word = (header.split(/\s+/)[0] || "record").replace(/[^A-Za-z0-9._-]/g, "_");
  return word || "record";
}

// Lights, or puts out, the pair target stands for in every view of section: a pair names its
// partners, a base of the engine's pictures its position, which stands for its pair.
function highlight(section, target, on) {
  if (!target.getAttribute) return;
  let i = target.getAttribute("data-i"), j = target.getAttribute("data-j");
  if (i === null && target.getAttribute("data-base") !== null) {
    const k = Number(target.getAttribute("data-base")), p = section.partner ? section.partner[k] : -1;
    if (!(p >= 0)) return;
    i = String(Math.min(k, p)); j = String(Math.max(k, p));
  }
  if (i === null || j === null) return;
  for (const node of section.querySelectorAll('.bp[data-i="' + i + '"][data-j="' + j + '"]')) node.classList.toggle("hl", on);
  const note = section.querySelector(".pointed");
  if (note) note.textContent = on ? "pair " + (Number(i) + 1) + "–" + (Number(j) + 1) + ": " + section.sequence[i] + "–" + section.sequence[j] : "";
}

function recordView(record, request) {
  const section = el("section", { class: "record" });
  section.sequence = record.sequence;
  let shown = 0, drawn = 0;
  const structures = record.structures.slice();
  const list = el("div", { class: "structures" });
  const views = el("div", { class: "views" });
  const links = el("div", { class: "downloads" });
  const another = el("button", { type: "button", class: "plain another", text: "Draw another structure" });
  const pointed = el("span", { class: "pointed cell" });
  section.append(el("h2", { text: record.header }));
  const summary = el("p", { class: "summary" }, el("span", { class: "pairs", text: record.pairs + " pairs" }));
  if (record.count !== undefined) summary.append(" · ", el("span", { class: "count", text: record.count }), " optimal structure" + (record.count === "1" ? "" : "s"));
  summary.append(" · " + record.length + " bases");
  section.append(summary, el("div", { class: "toolbar" }, another, pointed), list, views, links);

  function showList() {
    list.replaceChildren(el("div", { class: "seqline", text: record.sequence }));
    structures.forEach((s, k) => list.append(el("div", { class: "dot-bracket" + (k === shown ? " shown" : ""), text: s.dot_bracket + "  (" + s.pairs + ")", onclick: () => { shown = k; show(); } })));
  }
  function show() {
    showList();
    const structure = structures[shown], partner = partnersOf(structure.dot_bracket);
    section.partner = partner;
    const radial = pictureOf(structure.radial_svg), arc = pictureOf(structure.arc_svg);
    views.replaceChildren(el("figure", { class: "radial" }, el("figcaption", { text: "Radial drawing" }), radial));
    if (structure.dot_plot_svg) {
      views.append(el("figure", { class: "dotplot" }, el("figcaption", { text: "Dot plot: above, pair frequencies among all optimal structures; below, this structure" }), pictureOf(structure.dot_plot_svg)));
    }
    views.append(el("figure", { class: "arc" }, el("figcaption", { text: "Arc diagram" }), arc));
    if (record.table) {
      const caption = el("div", { class: "cell" });
      const { box, cells } = heatmapView(record, partner, caption);
      views.append(el("figure", { class: "table" }, el("figcaption", { text: "The table OPT(i, j), row i from the top, column j from the left; outlined: the " + cells + " cells the traceback of this structure visits, filled where j pairs" }), box, caption));
    } else if (record.no_table) {
      views.append(el("p", { class: "cell no-table", text: "No table: " + record.no_table + "." }));
    }
    const stem = fileStem(record.header) + "_" + (shown + 1);
    links.replaceChildren("Download: ",
      download(stem + ".db", ">" + record.header + "\n" + record.sequence + "\n" + structure.dot_bracket + "  (" + structure.pairs + ")\n", "text/plain"),
      download(stem + ".ct", structure.ct || "", "text/plain"),
      download(stem + ".bpseq", structure.bpseq || "", "text/plain"),
      download(stem + ".svg", structure.svg, "image/svg+xml"),
      download(stem + "_radial.svg", structure.radial_svg, "image/svg+xml"));
    if (structure.dot_plot_svg) links.append(download(fileStem(record.header) + "_dotplot.svg", structure.dot_plot_svg, "image/svg+xml"));
  }
  another.addEventListener("click", async () => {
    another.disabled = true;
    try {
      drawn += 1;
      const seed = (typeof request.seed === "number" ? request.seed : 1) + drawn * 7919;
      const text = ">" + record.header + "\n" + record.sequence + "\n" + (record.constraint ? record.constraint + "\n" : "");
      const answer = await askEngine(Object.assign(requestOf(text, seed, 1), { table: false }));
      structures.push(answer.records[0].structures[0]);
      shown = structures.length - 1;
      show();
    } catch (failure) {
      pointed.textContent = failure.message;
    } finally {
      another.disabled = false;
    }
  });
  section.addEventListener("mouseover", event => highlight(section, event.target, true));
  section.addEventListener("mouseout", event => highlight(section, event.target, false));
  show();
  return section;
}

document.getElementById("form").addEventListener("submit", async event => {
  event.preventDefault();
  const button = document.getElementById("fold"), result = document.getElementById("result");
  const text = document.getElementById("sequence").value;
  if (text.trim() === "") { showError("Paste a sequence or FASTA records first."); return; }
  const request = requestOf(text, whole("seed"), whole("structures"));
  button.disabled = true;
  result.replaceChildren(el("p", { class: "busy", text: "Folding…" }));
  try {
    const answer = await askEngine(request);
    result.replaceChildren(...answer.records.map(record => recordView(record, request)));
  } catch (failure) {
    showError(failure.message);
  } finally {
    button.disabled = false;
  }
});
