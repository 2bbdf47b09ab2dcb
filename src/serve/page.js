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
    max_span: span === "" ? null : whole("max_span"), layout: "arc", table: true, downloads: true,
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

function pairsOf(partner) {
  const pairs = [];
  partner.forEach((p, k) => { if (p > k) pairs.push([k, p]); });
  return pairs;
}

function pairAttributes(i, j, extra) {
  return Object.assign({ class: "bp", "data-i": i, "data-j": j }, extra);
}

function svgRoot(width, height, title) {
  return el("svg:svg", { xmlns: svgNs, viewBox: "0 0 " + width + " " + height, "font-family": "monospace" }, el("svg:title", { text: title }));
}

// The arc diagram: the bases on a line, an arc above it for each pair.
function arcView(sequence, pairs, title) {
  const n = sequence.length, dx = n > 150 ? 4 : 10, left = 20, width = Math.max(200, left * 2 + dx * Math.max(n - 1, 0));
  let tallest = 10;
  for (const [i, j] of pairs) tallest = Math.max(tallest, (j - i) * dx / 2);
  const base = tallest + 20, svg = svgRoot(width, base + 30, title);
  svg.append(el("svg:rect", { width: "100%", height: "100%", fill: "white" }));
  svg.append(el("svg:line", { x1: left, y1: base, x2: left + dx * (n - 1), y2: base, stroke: "#999", "stroke-width": 0.5 }));
  for (const [i, j] of pairs) {
    const r = (j - i) * dx / 2;
    svg.append(el("svg:path", pairAttributes(i, j, { d: "M " + (left + i * dx) + " " + base + " A " + r + " " + r + " 0 0 1 " + (left + j * dx) + " " + base, "stroke-width": 1.2 })));
  }
  const letters = el("svg:g", { "font-size": 9, "text-anchor": "middle" });
  for (let k = 0; k < n; ++k) {
    if (dx >= 8) letters.append(el("svg:text", { x: left + k * dx, y: base + 11, text: sequence[k] }));
    if ((k + 1) % 10 === 0) letters.append(el("svg:text", { x: left + k * dx, y: base + 23, fill: "#777", text: String(k + 1) }));
  }
  svg.append(letters);
  return svg;
}

// The radial drawing: every loop a regular polygon of unit sides through its bases and the
// bases of the pairs that close it and its branches, each branch's polygon on the far side of
// the side it shares with its parent.
function radialLayout(n, partner) {
  const x = new Array(n).fill(0), y = new Array(n).fill(0);
  if (n === 0) return { x, y };
  // The vertices of the loop closed by i..j (the outer loop for i = -1): i, the bases and
  // branch ends in order, j.
  function loopVertices(i, j) {
    const vertices = [];
    if (i >= 0) vertices.push(i);
    for (let k = i + 1; k < j; ++k) {
      vertices.push(k);
      if (partner[k] > k) { vertices.push(partner[k]); k = partner[k]; }
    }
    if (j < n) vertices.push(j);
    return vertices;
  }
  const outer = loopVertices(-1, n), m0 = Math.max(outer.length + 1, 3), r0 = 0.5 / Math.sin(Math.PI / m0);
  outer.forEach((v, t) => { const a = Math.PI / 2 + 2 * Math.PI * (t + 1) / m0; x[v] = r0 * Math.cos(a); y[v] = r0 * Math.sin(a); });
  const work = [];
  for (const v of outer) if (partner[v] > v) work.push([v, partner[v], 0, 0]);
  while (work.length) {
    const [i, j, cx0, cy0] = work.pop();
    const vertices = loopVertices(i, j), m = Math.max(vertices.length, 3);
    const r = 0.5 / Math.sin(Math.PI / m), h = r * Math.cos(Math.PI / m);
    const mx = (x[i] + x[j]) / 2, my = (y[i] + y[j]) / 2;
    let ux = -(y[j] - y[i]), uy = x[j] - x[i];
    const norm = Math.hypot(ux, uy) || 1; ux /= norm; uy /= norm;
    if ((mx - cx0) * ux + (my - cy0) * uy < 0) { ux = -ux; uy = -uy; }
    const cx = mx + ux * h, cy = my + uy * h;
    const ai = Math.atan2(y[i] - cy, x[i] - cx), aj = Math.atan2(y[j] - cy, x[j] - cx);
    let d = aj - ai; while (d <= -Math.PI) d += 2 * Math.PI; while (d > Math.PI) d -= 2 * Math.PI;
    const s = d < 0 ? 1 : -1;
    vertices.forEach((v, t) => {
      if (t === 0 || t === vertices.length - 1) return;
      const a = ai + s * 2 * Math.PI * t / m; x[v] = cx + r * Math.cos(a); y[v] = cy + r * Math.sin(a);
    });
    for (const v of vertices) if (v !== i && partner[v] > v && v !== j) work.push([v, partner[v], cx, cy]);
  }
  return { x, y };
}

function radialView(sequence, partner, title) {
  const n = sequence.length, { x, y } = radialLayout(n, partner), unit = 16;
  let lx = 0, hx = 0, ly = 0, hy = 0;
  for (let k = 0; k < n; ++k) { lx = Math.min(lx, x[k]); hx = Math.max(hx, x[k]); ly = Math.min(ly, y[k]); hy = Math.max(hy, y[k]); }
  const pad = 1.5, svg = svgRoot((hx - lx + 2 * pad) * unit, (hy - ly + 2 * pad) * unit, title);
  const px = k => (x[k] - lx + pad) * unit, py = k => (y[k] - ly + pad) * unit;
  svg.append(el("svg:rect", { width: "100%", height: "100%", fill: "white" }));
  let backbone = "";
  for (let k = 0; k < n; ++k) backbone += (k ? " L " : "M ") + px(k).toFixed(1) + " " + py(k).toFixed(1);
  svg.append(el("svg:path", { d: backbone, stroke: "#999", fill: "none", "stroke-width": 1 }));
  for (const [i, j] of pairsOf(partner)) svg.append(el("svg:line", pairAttributes(i, j, { x1: px(i), y1: py(i), x2: px(j), y2: py(j), "stroke-width": 2 })));
  const bases = el("svg:g", { "font-size": 8, "text-anchor": "middle" });
  for (let k = 0; k < n; ++k) {
    const attributes = { cx: px(k), cy: py(k), r: 5.5, fill: k === 0 ? "#cfe3cf" : "#f2f4f7", stroke: "#8a939c", "stroke-width": 0.6 };
    if (partner[k] >= 0) Object.assign(attributes, pairAttributes(Math.min(k, partner[k]), Math.max(k, partner[k]), {}));
    bases.append(el("svg:circle", attributes));
    bases.append(el("svg:text", { x: px(k), y: py(k) + 3, "pointer-events": "none", text: sequence[k] }));
  }
  svg.append(bases);
  return svg;
}

// The dot plot: below the diagonal the shown structure, above it how often each pair occurs
// (among all optimal structures when the server gives frequencies, else among those drawn).
function dotPlotView(n, shownPairs, weights, title) {
  const size = 300, cell = n > 0 ? size / n : 1, svg = svgRoot(size + 2, size + 2, title);
  svg.append(el("svg:rect", { x: 1, y: 1, width: size, height: size, fill: "white", stroke: "#aaa" }));
  svg.append(el("svg:line", { x1: 1, y1: 1, x2: size + 1, y2: size + 1, stroke: "#ddd" }));
  for (const [i, j, p] of weights) {
    const side = Math.max(cell * Math.sqrt(p), 0.8);
    svg.append(el("svg:rect", pairAttributes(i, j, { x: 1 + j * cell + (cell - side) / 2, y: 1 + i * cell + (cell - side) / 2, width: side, height: side })));
  }
  for (const [i, j] of shownPairs) {
    svg.append(el("svg:rect", pairAttributes(i, j, { x: 1 + i * cell, y: 1 + j * cell, width: Math.max(cell, 0.8), height: Math.max(cell, 0.8) })));
  }
  return svg;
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

function highlight(section, target, on) {
  if (!target.classList || !target.classList.contains("bp")) return;
  const i = target.getAttribute("data-i"), j = target.getAttribute("data-j");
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
    const structure = structures[shown], partner = partnersOf(structure.dot_bracket), pairs = pairsOf(partner);
    const title = record.header + " (" + structure.pairs + " pairs)";
    let weights;
    if (record.frequencies) weights = record.frequencies.map(([i, j, p]) => [i - 1, j - 1, p]);
    else {
      const seen = new Map();
      for (const s of structures) for (const [i, j] of pairsOf(partnersOf(s.dot_bracket))) seen.set(i + "," + j, (seen.get(i + "," + j) || 0) + 1);
      weights = [...seen].map(([key, c]) => { const [i, j] = key.split(",").map(Number); return [i, j, c / structures.length]; });
    }
    const radial = radialView(record.sequence, partner, title), arc = arcView(record.sequence, pairs, title);
    const dots = dotPlotView(record.length, pairs, weights, record.header + " dot plot");
    views.replaceChildren(
      el("figure", { class: "radial" }, el("figcaption", { text: "Radial drawing" }), radial),
      el("figure", { class: "dotplot" }, el("figcaption", { text: record.frequencies ? "Dot plot: above, pair frequencies among all optimal structures; below, this structure" : "Dot plot: above, pairs among the structures drawn; below, this structure" }), dots),
      el("figure", { class: "arc" }, el("figcaption", { text: "Arc diagram" }), arc));
    if (record.table) {
      const caption = el("div", { class: "cell" });
      const { box, cells } = heatmapView(record, partner, caption);
      views.append(el("figure", { class: "table" }, el("figcaption", { text: "The table OPT(i, j), row i from the top, column j from the left; outlined: the " + cells + " cells the traceback of this structure visits, filled where j pairs" }), box, caption));
    }
    const stem = fileStem(record.header) + "_" + (shown + 1), serializer = new XMLSerializer();
    links.replaceChildren("Download: ",
      download(stem + ".db", ">" + record.header + "\n" + record.sequence + "\n" + structure.dot_bracket + "  (" + structure.pairs + ")\n", "text/plain"),
      download(stem + ".ct", structure.ct || "", "text/plain"),
      download(stem + ".bpseq", structure.bpseq || "", "text/plain"),
      download(stem + ".svg", structure.svg, "image/svg+xml"),
      download(stem + "_radial.svg", serializer.serializeToString(radial), "image/svg+xml"),
      download(fileStem(record.header) + "_dotplot.svg", serializer.serializeToString(dots), "image/svg+xml"));
  }
  another.addEventListener("click", async () => {
    another.disabled = true;
    try {
      drawn += 1;
      const seed = (typeof request.seed === "number" ? request.seed : 1) + drawn * 7919;
      const answer = await askEngine(Object.assign(requestOf(">" + record.header + "\n" + record.sequence, seed, 1), { table: false }));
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
