"use strict";
const svgNs = "http://www.w3.org/2000/svg";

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
    max_span: span === "" ? null : whole("max_span"), layout: "arc", table: true, downloads: true, pictures: true, steps: true,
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

// Gives a picture the engine drew, SVG text, as an element of the page; its pairs, which name
// their partners (data-i, data-j), can be pointed at.
function pictureOf(svgText) {
  const parsed = new DOMParser().parseFromString(svgText, "image/svg+xml");
  const picture = document.importNode(parsed.documentElement, true);
  for (const node of picture.querySelectorAll("[data-i][data-j]")) node.classList.add("bp");
  return picture;
}

// The table OPT(i, j) drawn on a canvas: row i from the top, column j from the left, positions
// every 10 and the bases along both axes. A grid gives the cells shown: the whole table of a
// short sequence, or a window of full cells of a long one. value(i, j) is a number, null for
// a cell the recurrence does not reach from the whole sequence, undefined outside the grid.
// The most candidates a cell's list shows at full length; more scroll in a box of their own.
const longCandidates = 40;
const tableColours = { empty: "#ffffff", unreached: "#c9ced6", hatch: "#8d96a3", selected: "#d9480f", read: "#2b8a3e", step: "#7048e8", trace: "#7048e8" };

// Gives the colour of a value on a scale { low, high }: from low (a pale blue, unlike the white
// below the diagonal) to high (deep blue).
function valueColour(value, scale) {
  const f = scale.high > scale.low ? (value - scale.low) / (scale.high - scale.low) : (scale.high > 0 ? 1 : 0);
  return "rgb(" + Math.round(232 - 200 * f) + "," + Math.round(240 - 150 * f) + "," + Math.round(250 - 90 * f) + ")";
}

// Gives the scale of the values a grid holds: the least and the largest; null when it holds
// none.
function gridScale(grid) {
  let low = Infinity, high = -Infinity;
  for (let i = grid.i0; i < grid.i0 + grid.rows; ++i) {
    for (let j = grid.j0; j < grid.j0 + grid.cols; ++j) {
      const value = grid.value(i, j);
      if (typeof value === "number") { low = Math.min(low, value); high = Math.max(high, value); }
    }
  }
  return low <= high ? { low, high } : null;
}

// Gives the grid of a whole short table from the answer's rows (row i holding j = i .. n-1).
function fullGrid(n, rows) {
  return { i0: 0, j0: 0, rows: n, cols: n, value: (i, j) => (i >= 0 && j >= i && j < n ? rows[i][j - i] : undefined) };
}

// Gives the grid of a window of full cells from the answer's window.
function windowGrid(n, window) {
  const i0 = window.i - 1, j0 = window.j - 1, rows = window.rows.length, cols = rows ? window.rows[0].length : 0;
  return { i0, j0, rows, cols, value: (i, j) => (i >= i0 && i < i0 + rows && j >= j0 && j < j0 + cols && j >= i ? window.rows[i - i0][j - j0] : undefined) };
}

// Draws a grid on canvas within width CSS pixels, its values coloured on scale; marks says which cells to outline:
// selected [i, j], read [[i, j]...], step [i, j], trace [[i, j]...]; fill, when set, is the
// largest diagonal j - i shown of a fill in progress. Gives the geometry for hit tests.
function drawTable(canvas, sequence, grid, scale, width, marks, fill) {
  const left = 40, top = 40, n = sequence.length;
  const cell = Math.max(2, Math.floor((width - left - 4) / Math.max(grid.cols, grid.rows, 1)));
  const w = left + cell * grid.cols + 4, h = top + cell * grid.rows + 4, ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(w * ratio); canvas.height = Math.round(h * ratio);
  canvas.style.width = w + "px"; canvas.style.height = h + "px";
  // Where the cells lie, for scripts that point at one: cell (i, j) starts at x = left +
  // (j - j0) * cell, y = top + (i - i0) * cell in CSS pixels.
  Object.assign(canvas.dataset, { left, top, cell, i0: grid.i0, j0: grid.j0 });
  const c = canvas.getContext("2d");
  c.setTransform(ratio, 0, 0, ratio, 0, 0);
  c.fillStyle = "#fff"; c.fillRect(0, 0, w, h);
  const x = j => left + (j - grid.j0) * cell, y = i => top + (i - grid.i0) * cell;
  for (let i = grid.i0; i < grid.i0 + grid.rows; ++i) {
    for (let j = grid.j0; j < grid.j0 + grid.cols; ++j) {
      const value = grid.value(i, j);
      if (value === undefined || (fill !== undefined && j - i > fill)) continue;
      if (value === null) {
        c.fillStyle = tableColours.unreached; c.fillRect(x(j), y(i), cell, cell);
        if (cell >= 4) { c.strokeStyle = tableColours.hatch; c.lineWidth = 1; c.beginPath(); c.moveTo(x(j), y(i) + cell); c.lineTo(x(j) + cell, y(i)); c.stroke(); }
      } else {
        c.fillStyle = valueColour(value, scale); c.fillRect(x(j), y(i), cell, cell);
        // The value is written in its cell only where it fits whole.
        if (cell >= 10) {
          c.font = Math.min(11, cell - 3) + "px ui-monospace, monospace";
          if (c.measureText(String(value)).width <= cell - 2) {
            const f = scale.high > scale.low ? (value - scale.low) / (scale.high - scale.low) : 1;
            c.fillStyle = f > 0.55 ? "#fff" : "#1b1f24"; c.textAlign = "center"; c.textBaseline = "middle"; c.fillText(String(value), x(j) + cell / 2, y(i) + cell / 2 + 0.5);
          }
        }
      }
    }
  }
  // The diagonal i = j, whose cells hold 0: the table starts there.
  const d0 = Math.max(grid.i0, grid.j0), d1 = Math.min(grid.i0 + grid.rows, grid.j0 + grid.cols);
  if (d0 < d1) { c.strokeStyle = "#5b6570"; c.lineWidth = 1; c.beginPath(); c.moveTo(x(d0), y(d0)); c.lineTo(x(d1), y(d1)); c.stroke(); }
  if (fill !== undefined && cell >= 3) {
    c.strokeStyle = tableColours.selected; c.lineWidth = 2;
    for (let i = grid.i0; i < grid.i0 + grid.rows; ++i) { const j = i + fill; if (grid.value(i, j) !== undefined) c.strokeRect(x(j) + 1, y(i) + 1, cell - 2, cell - 2); }
  }
  // Axes: a position every 10 (and the first), the bases while they fit.
  c.fillStyle = "#1b1f24"; c.font = Math.max(7, Math.min(10, cell + 1)) + "px ui-monospace, monospace"; c.textBaseline = "middle";
  const every = cell >= 3 ? 10 : 20;
  for (let k = 0; k < Math.max(grid.rows, grid.cols); ++k) {
    const j = grid.j0 + k, i = grid.i0 + k;
    if (k < grid.cols && j < n) {
      if (cell >= 7) { c.textAlign = "center"; c.fillText(sequence[j], x(j) + cell / 2, top - 8); }
      if ((j + 1) % every === 0 || j === grid.j0) { c.textAlign = "center"; c.fillText(String(j + 1), x(j) + cell / 2, top - 22); c.fillRect(x(j) + cell / 2, top - 3, 1, 3); }
    }
    if (k < grid.rows && i < n) {
      if (cell >= 7) { c.textAlign = "center"; c.fillText(sequence[i], left - 8, y(i) + cell / 2); }
      if ((i + 1) % every === 0 || i === grid.i0) { c.textAlign = "right"; c.fillText(String(i + 1), left - 16, y(i) + cell / 2); c.fillRect(left - 3, y(i) + cell / 2, 3, 1); }
    }
  }
  c.fillStyle = "#5b6570"; c.textAlign = "right"; c.fillText("column j →", w - 4, 8);
  c.save(); c.translate(8, h - 4); c.rotate(-Math.PI / 2); c.textAlign = "left"; c.fillText("row i →", 0, 0); c.restore();
  const outline = (cells, colour, widthPx, dash) => {
    c.strokeStyle = colour; c.lineWidth = widthPx; c.setLineDash(dash || []);
    for (const [i, j] of cells) if (i >= grid.i0 && i < grid.i0 + grid.rows && j >= grid.j0 && j < grid.j0 + grid.cols && j >= i) c.strokeRect(x(j) + widthPx / 2, y(i) + widthPx / 2, cell - widthPx, cell - widthPx);
    c.setLineDash([]);
  };
  if (marks.trace) outline(marks.trace, "rgba(112,72,232,.55)", Math.max(1, Math.min(2, cell / 6)));
  if (marks.read) outline(marks.read, tableColours.read, Math.max(1.5, Math.min(3, cell / 5)), [3, 2]);
  if (marks.step) outline([marks.step], tableColours.step, Math.max(2, Math.min(3, cell / 4)));
  if (marks.selected) outline([marks.selected], tableColours.selected, Math.max(2, Math.min(3, cell / 4)));
  return { left, top, cell, grid };
}

// Gives the cell [i, j] under a point of the canvas, or null.
function cellAt(geometry, canvas, event) {
  const bounds = canvas.getBoundingClientRect();
  const j = geometry.grid.j0 + Math.floor((event.clientX - bounds.left - geometry.left) / geometry.cell);
  const i = geometry.grid.i0 + Math.floor((event.clientY - bounds.top - geometry.top) / geometry.cell);
  return geometry.grid.value(i, j) === undefined ? null : [i, j];
}

// Draws the overview of a long table: each pixel the largest value of its cells, coloured on the
// scale values; the window shown in full outlined. Gives the geometry.
function drawOverview(canvas, overview, values, width, windowCells) {
  const side = overview.values.length, size = Math.max(side, Math.min(width, 360)), ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(size * ratio); canvas.height = Math.round(size * ratio);
  canvas.style.width = size + "px"; canvas.style.height = size + "px";
  const c = canvas.getContext("2d"), p = size / side;
  c.setTransform(ratio, 0, 0, ratio, 0, 0);
  c.fillStyle = "#fff"; c.fillRect(0, 0, size, size);
  for (let a = 0; a < side; ++a) {
    for (let b = a; b < side; ++b) {
      const value = overview.values[a][b];
      c.fillStyle = value === null ? tableColours.unreached : valueColour(value, values);
      c.fillRect(b * p, a * p, Math.ceil(p), Math.ceil(p));
    }
  }
  const n = overview.starts[side] - 1, scale = size / n;
  if (windowCells) {
    const [i0, j0, rows, cols] = windowCells;
    c.strokeStyle = tableColours.selected; c.lineWidth = 2; c.strokeRect(j0 * scale, i0 * scale, Math.max(3, cols * scale), Math.max(3, rows * scale));
  }
  return { scale, n };
}

function download(name, text, type) {
  return el("a", { href: URL.createObjectURL(new Blob([text], { type: type })), download: name, text: name });
}

function fileStem(header) {
  const word = (header.split(/\s+/)[0] || "record").replace(/[^A-Za-z0-9._-]/g, "_");
  return word || "record";
}

// Lights, or puts out, the pair i-j in every view of a section.
function lightPair(section, i, j, on, name) {
  for (const node of section.querySelectorAll('.bp[data-i="' + i + '"][data-j="' + j + '"]')) node.classList.toggle(name || "hl", on);
}

// Lights, or puts out, the pair target stands for in every view of section: a pair names its
// partners, a base of the engine's pictures its position, which stands for its pair.
function highlight(section, target, on) {
  if (!target.matches || !target.matches(".bp, [data-base]")) return;
  let i = target.getAttribute("data-i"), j = target.getAttribute("data-j");
  if (i === null && target.getAttribute("data-base") !== null) {
    const k = Number(target.getAttribute("data-base")), p = section.partner ? section.partner[k] : -1;
    if (!(p >= 0)) return;
    i = String(Math.min(k, p)); j = String(Math.max(k, p));
  }
  if (i === null || j === null) return;
  lightPair(section, i, j, on);
  const note = section.querySelector(".pointed");
  if (note) note.textContent = on ? "pair " + (Number(i) + 1) + "–" + (Number(j) + 1) + ": " + section.sequence[i] + "–" + section.sequence[j] : "";
}

// The words of OPT of an interval, positions from 1; an empty interval holds 0.
function optName(i, j) { return "OPT(" + (i + 1) + ", " + (j + 1) + ")"; }

function plural(count, word) { return count + " " + word + (count === "1" || count === 1 ? "" : "s"); }

// The table views of one record: the table with its legend and the explanation of the
// selected cell, the traceback of the shown structure step by step, the fill of a short
// sequence. Every question goes to the engine through ask(request).
function studyView(record, ask, owner) {
  const n = record.length, best = Math.max(1, record.pairs), long = Boolean(record.overview);
  const box = el("div", { class: "study" });
  if (!record.table && !record.overview) {
    box.append(el("p", { class: "note no-table", text: "No table: " + (record.no_table || "the engine gave none for this record") + "." }));
    return { box, showStructure() {} };
  }
  const state = { selected: null, grid: long ? null : fullGrid(n, record.table), cells: new Map(), structure: null, step: 0, fill: undefined, pointer: false, read: [] };
  const canvas = el("canvas", { role: "img", "aria-label": "" });
  const table = el("div", { id: "table", tabindex: "0", role: "application", "aria-roledescription": "table of OPT(i, j)", "aria-label": "The table OPT(i, j), " + n + " bases: arrow keys move the selected cell", "aria-describedby": "table-help" }, canvas);
  const unreachedCount = record.table && !long ? record.table.reduce((sum, row) => sum + row.filter(v => v === null).length, 0) : null;
  const legend = el("div", { class: "legend", "aria-hidden": "true" });
  const whole = { low: 0, high: best };
  // A ramp of the legend: from the colour of low to that of high, which name their values.
  const rampRow = (words, scale, attributes) => {
    const ramp = el("span", { class: "ramp" });
    ramp.style.background = "linear-gradient(to right, " + valueColour(scale.low, scale) + ", " + valueColour(scale.high, scale) + ")";
    return el("span", Object.assign({ class: "swatch-row" }, attributes), words ? el("span", { text: words }) : null, el("span", { text: String(scale.low) }), ramp, el("span", { text: scale.high + " pairs" }));
  };
  // The window of a long table reads on a scale of its own, from its least value to its
  // largest: on the whole table's scale its cells, all near OPT(1, n), would look alike.
  legend.append(...(long ? [rampRow("overview:", whole), el("span", { class: "swatch-row window-scale" })] : [rampRow("", whole)]),
    el("span", { class: "swatch-row" }, el("span", { class: "swatch unreached" }), el("span", { text: record.constraint ? "no structure of this interval meets the constraints" : "not reached: no decomposition of OPT(1, " + n + ") needs this cell (click it to compute it anyway)" })),
    el("span", { class: "swatch-row" }, el("span", { class: "swatch below" }), el("span", { text: "below the diagonal: no interval (j < i)" })),
    el("span", { class: "swatch-row" }, el("span", { class: "swatch selected" }), el("span", { text: "selected cell" }), el("span", { class: "swatch read" }), el("span", { text: "cells it reads" }), el("span", { class: "swatch step" }), el("span", { text: "traceback step" })));
  const help = el("p", { id: "table-help", class: "help", text: "OPT(i, j) is the largest number of pairs a structure of bases i to j can have. Either j stays unpaired, giving OPT(i, j−1), or j pairs with some t, giving OPT(i, t−1) + 1 + OPT(t+1, j−1); the cell holds the largest of these." });
  const cellPanel = el("div", { id: "cell", class: "cell-panel", "aria-live": "polite" }, el("p", { class: "note", text: "Click a cell, or focus the table and use the arrow keys, to see why it holds its value." }));
  const overviewCanvas = el("canvas", { role: "img", "aria-label": "Overview of the table of " + n + " bases, each pixel the largest value of its cells; click to show that part in full" });
  const overviewBox = long ? el("figure", { class: "overview" }, el("figcaption", { text: "Overview (each pixel the largest value of its cells; click to show that part in full)" }), overviewCanvas) : null;
  const tableFigure = el("figure", { class: "table" }, el("figcaption", { text: long ? "A window of full cells: row i from the top, column j from the left" : "The table OPT(i, j): row i from the top, column j from the left" }), table, legend);
  const side = el("div", { class: "explain" }, help, cellPanel);
  // The traceback of the shown structure.
  const prev = el("button", { type: "button", id: "step-prev", class: "plain", text: "◀ Previous step" });
  const next = el("button", { type: "button", id: "step-next", class: "plain", text: "Next step ▶" });
  const stepText = el("p", { id: "step", "aria-live": "polite" });
  const choices = el("div", { class: "choices" });
  const traceback = el("section", { class: "traceback", "aria-label": "Traceback" }, el("h3", { text: "Walk the traceback" }), el("p", { class: "help", text: "From OPT(1, " + n + "), each step decides what becomes of the right end j of its interval; where several choices are optimal you may take another, which gives another optimal structure." }), el("div", { class: "toolbar" }, prev, next), stepText, choices);
  const fillBox = record.fill ? el("div", { class: "fill toolbar" }) : null;
  let geometry = null, overviewGeometry = null, playing = null;

  function boxWidth() { return Math.max(200, Math.min(tableFigure.clientWidth ? tableFigure.clientWidth - 16 : 560, 740)); }
  function traceCells() {
    const steps = state.structure && state.structure.steps;
    return steps ? steps.slice(0, state.step + 1).map(s => [s.i - 1, s.j - 1]) : [];
  }
  function stepCell() {
    const steps = state.structure && state.structure.steps;
    return steps && steps[state.step] ? [steps[state.step].i - 1, steps[state.step].j - 1] : null;
  }
  function redraw() {
    if (state.grid) {
      const grid = state.fill !== undefined ? fullGrid(n, record.fill) : state.grid;
      const scale = long ? gridScale(grid) || whole : whole;
      if (long) {
        const own = gridScale(grid);
        legend.querySelector(".window-scale").replaceWith(own ? rampRow("this window, on its own scale:", own, { class: "swatch-row window-scale", "data-low": own.low, "data-high": own.high }) : el("span", { class: "swatch-row window-scale", text: "this window: no cell the table holds" }));
      }
      geometry = drawTable(canvas, record.sequence, grid, scale, boxWidth(), { selected: state.selected, read: state.read, step: stepCell(), trace: traceCells() }, state.fill);
      canvas.setAttribute("aria-label", (long ? "Cells " + (grid.i0 + 1) + " to " + (grid.i0 + grid.rows) + " by " + (grid.j0 + 1) + " to " + (grid.j0 + grid.cols) + " of the table" : "The table of " + n + " bases") + "; OPT(1, " + n + ") = " + record.pairs + (unreachedCount !== null ? "; " + unreachedCount + " cells are not reached from the whole sequence" : "") + (state.selected ? "; selected " + optName(...state.selected) : ""));
    }
    if (overviewBox) {
      const windowCells = state.grid ? [state.grid.i0, state.grid.j0, state.grid.rows, state.grid.cols] : null;
      overviewGeometry = drawOverview(overviewCanvas, record.overview, whole, Math.min(360, boxWidth()), windowCells);
    }
  }
  async function ensureWindow(i, j) {
    if (!long) return;
    const g = state.grid;
    if (g && i >= g.i0 && i < g.i0 + g.rows && j >= g.j0 && j < g.j0 + g.cols) return;
    const size = 40, wi = Math.max(0, Math.min(n - size, i - size / 2)), wj = Math.max(0, Math.min(n - size, j - size / 2));
    const answer = await ask(Object.assign(owner.baseRequest(), { window: [wi + 1, wj + 1] }));
    state.grid = windowGrid(n, answer.records[0].window);
  }
  function candidateText(cell, candidate) {
    const j = cell.j - 1, i = cell.i - 1, said = v => (v === null ? "none" : String(v));
    if (candidate.t === null) return (j + 1) + " unpaired: " + optName(i, j - 1) + " = " + said(candidate.value);
    const t = candidate.t - 1;
    return (j + 1) + " pairs with " + (t + 1) + " (" + record.sequence[t] + "–" + record.sequence[j] + "): " + optName(i, t - 1) + " + 1 + " + optName(t + 1, j - 1) + " = " + said(candidate.left) + " + 1 + " + said(candidate.inside) + " = " + said(candidate.value);
  }
  function readCells(cell, candidate) {
    const i = cell.i - 1, j = cell.j - 1;
    if (candidate.t === null) return [[i, j - 1]];
    const t = candidate.t - 1, cells = [];
    if (t - 1 >= i) cells.push([i, t - 1]);
    if (j - 1 >= t + 1) cells.push([t + 1, j - 1]);
    return cells;
  }
  function showCell(cell) {
    cellPanel.replaceChildren();
    for (const [k, v] of Object.entries({ "data-i": cell.i, "data-j": cell.j, "data-value": cell.value === null ? "none" : cell.value })) cellPanel.setAttribute(k, v);
    if (cell.count !== undefined) cellPanel.setAttribute("data-count", cell.count); else cellPanel.removeAttribute("data-count");
    const reached = cell.reached === false ? "This cell is not reached: no decomposition of OPT(1, " + n + ") needs it, so its value is computed here on its own." : "";
    const none = cell.value === null ? "No structure of " + cell.i + ".." + cell.j + " meets the constraints." : "";
    cellPanel.append(el("p", { class: "formula" }, el("strong", { text: optName(cell.i - 1, cell.j - 1) + " = " + (cell.value === null ? "none" : cell.value) }), cell.count !== undefined ? " · " + plural(cell.count, "optimal structure") + " of " + cell.i + ".." + cell.j + "." : ""));
    if (reached || none) cellPanel.append(el("p", { class: "note", text: reached || none }));
    if (cell.j - cell.i <= Number(owner.minLoop())) cellPanel.append(el("p", { class: "note", text: "No pair fits between " + cell.i + " and " + cell.j + " (a pair leaves at least " + owner.minLoop() + " bases between its partners), so only leaving j unpaired is possible." }));
    // A cell of a long sequence can have hundreds of candidates: they scroll in a box of their
    // own, reachable by Tab, so that the traceback stays near the table.
    const long = cell.candidates.length > longCandidates;
    const list = el("ol", long ? { class: "candidates long", "aria-label": "Candidates: the maximum of", tabindex: "0" } : { class: "candidates", "aria-label": "Candidates: the maximum of" });
    state.read = [];
    for (const candidate of cell.candidates) {
      const item = el("li", { class: "candidate" + (candidate.best ? " best" : ""), "data-t": candidate.t === null ? "none" : candidate.t, "data-value": candidate.value === null ? "none" : candidate.value, tabindex: "-1" }, el("span", { text: candidateText(cell, candidate) }));
      if (candidate.count !== undefined) { item.setAttribute("data-count", candidate.count); item.append(el("span", { class: "ways", text: " · " + plural(candidate.count, "optimal structure") })); }
      if (candidate.best) { item.append(el("span", { class: "mark", text: " ← maximal" })); state.read.push(...readCells(cell, candidate)); }
      const own = readCells(cell, candidate);
      item.addEventListener("mouseenter", () => { const keep = state.read; state.read = own; redraw(); state.read = keep; });
      item.addEventListener("mouseleave", () => redraw());
      list.append(item);
    }
    cellPanel.append(list);
    if (cell.count !== undefined) {
      const sum = cell.candidates.reduce((s, c) => s + BigInt(c.count || "0"), 0n);
      cellPanel.append(el("p", { class: "note", text: "The maximal candidates' structures add up: " + cell.candidates.filter(c => c.best).map(c => c.count).join(" + ") + " = " + sum + "." }));
    }
    redraw();
  }
  // Selects a cell at once and asks for its candidates; while one question is out, only the
  // latest cell selected is asked next, so that a held arrow key does not queue a question per
  // cell passed.
  let asking = false;
  async function select(i, j) {
    i = Math.max(0, Math.min(n - 1, i)); j = Math.max(i, Math.min(n - 1, j));
    state.selected = [i, j];
    redraw();
    if (asking) return;
    asking = true;
    try {
      for (;;) {
        const [si, sj] = state.selected, key = si + "," + sj;
        await ensureWindow(si, sj);
        let cell = state.cells.get(key);
        if (!cell) {
          cellPanel.setAttribute("aria-busy", "true");
          const answer = await ask(Object.assign(owner.baseRequest(), { count: true, cell: [si + 1, sj + 1] }));
          cell = answer.records[0].cell; state.cells.set(key, cell);
        }
        if (state.selected[0] === si && state.selected[1] === sj) { showCell(cell); break; }
      }
    } catch (failure) {
      cellPanel.replaceChildren(el("p", { class: "error", text: failure.message }));
    } finally {
      asking = false;
      cellPanel.removeAttribute("aria-busy");
    }
  }
  function showStep() {
    const steps = state.structure && state.structure.steps;
    choices.replaceChildren();
    if (!steps || steps.length === 0) {
      stepText.textContent = "This structure has no pair: OPT(1, " + n + ") = 0, and nothing is decided.";
      stepText.removeAttribute("data-i"); stepText.removeAttribute("data-j");
      prev.disabled = next.disabled = true; redraw(); return;
    }
    state.step = Math.max(0, Math.min(steps.length - 1, state.step));
    const step = steps[state.step], i = step.i - 1, j = step.j - 1;
    stepText.setAttribute("data-i", step.i); stepText.setAttribute("data-j", step.j);
    const value = state.grid && state.grid.value(i, j);
    const what = step.t === null ? (j + 1) + " stays unpaired; next comes " + optName(i, j - 1) : (j + 1) + " pairs with " + step.t + ", adding the pair " + step.t + "–" + (j + 1) + " (" + record.sequence[step.t - 1] + "–" + record.sequence[j] + ")";
    stepText.textContent = "Step " + (state.step + 1) + " of " + steps.length + ": " + optName(i, j) + (typeof value === "number" ? " = " + value : "") + ", " + plural(step.count, "optimal structure") + " below it: " + what + ".";
    prev.disabled = state.step === 0; next.disabled = state.step === steps.length - 1;
    for (const node of owner.section.querySelectorAll(".on-step")) node.classList.remove("on-step");
    if (step.t !== null) lightPair(owner.section, step.t - 1, j, true, "on-step");
    if (step.choices.length > 1) {
      choices.append(el("span", { class: "help", text: "Optimal here: " }));
      for (const choice of step.choices) {
        const label = (choice.t === null ? (j + 1) + " unpaired" : (j + 1) + " pairs with " + choice.t) + " (" + plural(choice.count, "structure") + ")";
        const taken = choice.t === step.t;
        const button = el("button", { type: "button", class: "plain choice" + (taken ? " taken" : ""), "data-t": choice.t === null ? "none" : choice.t, "aria-pressed": taken ? "true" : "false", text: label });
        if (!taken) button.addEventListener("click", () => owner.branch(state.step, choice.t));
        choices.append(button);
      }
    } else {
      choices.append(el("span", { class: "help", text: "The only optimal choice here." }));
    }
    redraw();
  }
  function move(event) {
    if (!state.selected) return;
    const [i, j] = state.selected, moves = { ArrowLeft: [0, -1], ArrowRight: [0, 1], ArrowUp: [-1, 0], ArrowDown: [1, 0] };
    const by = moves[event.key];
    if (!by) return;
    event.preventDefault();
    const ni = i + by[0], nj = j + by[1];
    if (ni < 0 || nj >= n || nj < ni) return;
    select(ni, nj);
  }
  table.addEventListener("pointerdown", () => { state.pointer = true; });
  table.addEventListener("focus", () => { if (!state.pointer || !state.selected) select(0, n - 1); state.pointer = false; });
  table.addEventListener("keydown", move);
  canvas.addEventListener("click", event => { if (!geometry) return; const at = cellAt(geometry, canvas, event); if (at) select(at[0], at[1]); });
  overviewCanvas.addEventListener("click", event => {
    if (!overviewGeometry) return;
    const bounds = overviewCanvas.getBoundingClientRect();
    const j = Math.floor((event.clientX - bounds.left) / overviewGeometry.scale), i = Math.floor((event.clientY - bounds.top) / overviewGeometry.scale);
    select(Math.min(i, j), Math.max(i, j));
  });
  prev.addEventListener("click", () => { state.step -= 1; showStep(); const c = stepCell(); if (c) select(c[0], c[1]); });
  next.addEventListener("click", () => { state.step += 1; showStep(); const c = stepCell(); if (c) select(c[0], c[1]); });
  if (fillBox) {
    const range = el("input", { type: "range", id: "fill-diagonal", min: "0", max: String(n - 1), value: String(n - 1), "aria-label": "Fill order: diagonal j − i shown" });
    const say = el("span", { class: "help", "aria-live": "polite" });
    const play = el("button", { type: "button", class: "plain", text: "Play the fill" });
    const shown = () => {
      const d = Number(range.value);
      state.fill = d === n - 1 && !playing ? undefined : d;
      say.textContent = d === n - 1 && !playing ? "The whole table (the fill computes every cell, reached or not)." : "Diagonal j − i = " + d + ": each cell from the cells of shorter intervals beside and below it.";
      redraw();
    };
    range.addEventListener("input", () => { if (playing) { clearInterval(playing); playing = null; play.textContent = "Play the fill"; } shown(); });
    play.addEventListener("click", () => {
      if (playing) { clearInterval(playing); playing = null; play.textContent = "Play the fill"; shown(); return; }
      range.value = "0"; play.textContent = "Stop"; playing = setInterval(() => {
        if (Number(range.value) >= n - 1) { clearInterval(playing); playing = null; play.textContent = "Play the fill"; } else range.value = String(Number(range.value) + 1);
        shown();
      }, 300);
      shown();
    });
    fillBox.append(el("label", { for: "fill-diagonal", text: "Fill order, diagonal by diagonal:" }), range, play, say);
    say.textContent = "The whole table (the fill computes every cell, reached or not).";
  }
  const grid = el("div", { class: "study-grid" }, el("div", { class: "table-side" }, overviewBox, tableFigure, fillBox), side);
  box.append(el("h3", { text: "Why each cell holds its value" }), grid, traceback);
  new ResizeObserver(() => redraw()).observe(box);
  return {
    box,
    showStructure(structure, keepStep) {
      state.structure = structure;
      if (!keepStep) state.step = 0;
      showStep();
    },
    async start() {
      if (long) { try { await ensureWindow(0, n - 1); } catch (failure) { cellPanel.replaceChildren(el("p", { class: "error", text: failure.message })); } }
      redraw();
    },
  };
}

function recordView(record, request, ask, studied) {
  const section = el("section", { class: "record" });
  section.sequence = record.sequence;
  let shown = 0, drawn = 0;
  const structures = record.structures.slice();
  const origins = structures.map(() => "");
  const list = el("div", { class: "structures", role: "group", "aria-label": "Optimal structures: pick one to show it" });
  const views = el("div", { class: "views" });
  const pairsBox = el("details", { class: "pair-list" });
  const links = el("div", { class: "downloads" });
  const another = el("button", { type: "button", class: "plain another", text: "Draw another structure" });
  const pointed = el("span", { class: "pointed cell-note", "aria-live": "polite" });
  // The record as the engine reads it again, its constraints and all, for every later question.
  const fasta = ">" + record.header + "\n" + record.sequence + "\n" + (record.constraint ? record.constraint + "\n" : "");
  const owner = {
    section,
    minLoop: () => (typeof request.min_loop === "number" ? request.min_loop : 4),
    baseRequest: () => Object.assign(requestOf(fasta, request.seed, 1), { table: false, downloads: false, pictures: false, steps: false, frequencies: false, count: false }),
    async branch(step, t) {
      const structure = structures[shown];
      try {
        const answer = await ask(Object.assign(requestOf(fasta, request.seed, 1), { table: false, steps: true, structure: structure.dot_bracket, branch: [step + 1, t] }));
        structures.push(answer.records[0].branched);
        origins.push("branched at step " + (step + 1));
        shown = structures.length - 1;
        show(true);
      } catch (failure) { pointed.textContent = failure.message; }
    },
  };
  // One record at a time shows the table views, whose controls have ids of their own.
  let study = null;
  const studyButton = el("button", { type: "button", class: "plain", text: "Show this record's table and traceback" });
  function openStudy() {
    for (const other of document.querySelectorAll(".record")) if (other.closeStudy && other !== section) other.closeStudy();
    study = studyView(record, ask, owner);
    studyButton.replaceWith(study.box);
    study.showStructure(structures[shown], false);
    study.start();
  }
  section.closeStudy = () => { if (study) { study.box.replaceWith(studyButton); study = null; } };
  studyButton.addEventListener("click", openStudy);
  section.append(el("h2", { text: record.header }));
  const summary = el("p", { class: "summary" }, el("span", { class: "pairs", text: record.pairs + " pairs" }));
  if (record.count !== undefined) summary.append(" · ", el("span", { class: "count", text: record.count }), " optimal structure" + (record.count === "1" ? "" : "s"));
  summary.append(" · " + record.length + " bases");
  section.append(summary, el("div", { class: "toolbar" }, another, pointed), list, views, pairsBox, links, studyButton);

  function showList() {
    list.replaceChildren(el("div", { class: "seqline", text: record.sequence }));
    structures.forEach((s, k) => list.append(el("button", { type: "button", class: "dot-bracket" + (k === shown ? " shown" : ""), "aria-pressed": k === shown ? "true" : "false", text: s.dot_bracket + "  (" + s.pairs + ")" + (origins[k] ? "  " + origins[k] : ""), onclick: () => { shown = k; show(false); } })));
  }
  function show(keepStep) {
    showList();
    const structure = structures[shown], partner = partnersOf(structure.dot_bracket), pairs = pairsOf(partner);
    section.partner = partner;
    const radial = pictureOf(structure.radial_svg), arc = pictureOf(structure.arc_svg);
    const dots = structure.dot_plot_svg ? pictureOf(structure.dot_plot_svg) : null;
    for (const [svg, words] of [[radial, "Radial drawing of the structure, " + structure.pairs + " pairs"], [arc, "Arc diagram of the structure, " + structure.pairs + " pairs"], [dots, "Dot plot: above the diagonal how often each pair occurs among all optimal structures, below it this structure"]]) {
      if (svg) { svg.setAttribute("role", "img"); svg.setAttribute("aria-label", words); }
    }
    views.replaceChildren(el("figure", { class: "radial" }, el("figcaption", { text: "Radial drawing" }), radial));
    if (dots) views.append(el("figure", { class: "dotplot" }, el("figcaption", { text: "Dot plot: above, pair frequencies among all optimal structures; below, this structure" }), dots));
    views.append(el("figure", { class: "arc" }, el("figcaption", { text: "Arc diagram" }), arc));
    pairsBox.replaceChildren(el("summary", { text: "The " + pairs.length + " pairs of this structure (focus one to light it in every view)" }),
      el("ul", {}, ...pairs.map(([i, j]) => el("li", {}, el("button", { type: "button", class: "plain bp pair-button", "data-i": i, "data-j": j, text: (i + 1) + "–" + (j + 1) + " " + record.sequence[i] + "–" + record.sequence[j] })))));
    const stem = fileStem(record.header) + "_" + (shown + 1);
    links.replaceChildren(el("span", { text: "Download:" }),
      download(stem + ".db", ">" + record.header + "\n" + record.sequence + "\n" + structure.dot_bracket + "  (" + structure.pairs + ")\n", "text/plain"),
      download(stem + ".ct", structure.ct || "", "text/plain"),
      download(stem + ".bpseq", structure.bpseq || "", "text/plain"),
      download(stem + ".svg", structure.svg, "image/svg+xml"),
      download(stem + "_radial.svg", structure.radial_svg, "image/svg+xml"));
    if (structure.dot_plot_svg) links.append(download(fileStem(record.header) + "_dotplot.svg", structure.dot_plot_svg, "image/svg+xml"));
    if (study) study.showStructure(structure, keepStep);
  }
  another.addEventListener("click", async () => {
    another.disabled = true;
    try {
      drawn += 1;
      const seed = (typeof request.seed === "number" ? request.seed : 1) + drawn * 7919;
      const answer = await ask(Object.assign(requestOf(fasta, seed, 1), { table: false }));
      structures.push(answer.records[0].structures[0]);
      origins.push("");
      shown = structures.length - 1;
      show(false);
    } catch (failure) {
      pointed.textContent = failure.message;
    } finally {
      another.disabled = false;
    }
  });
  section.addEventListener("mouseover", event => highlight(section, event.target, true));
  section.addEventListener("mouseout", event => highlight(section, event.target, false));
  section.addEventListener("focusin", event => highlight(section, event.target, true));
  section.addEventListener("focusout", event => highlight(section, event.target, false));
  show(false);
  section.start = () => { if (studied) openStudy(); };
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
    const sections = answer.records.map((record, k) => recordView(record, request, askEngine, k === 0));
    result.replaceChildren(...sections);
    for (const section of sections) if (section.start) section.start();
  } catch (failure) {
    showError(failure.message);
  } finally {
    button.disabled = false;
  }
});
