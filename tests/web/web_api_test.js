"use strict";
// The WebAssembly build of the fold API answers as the native server does, byte for byte:
// structures, counts, frequencies, pictures, downloads and the table, and the refusals with
// their messages. Run as
//   node --test tests/web/web_api_test.js
// with RNA_FOLD_WEB (the folder make web fills), RNA_FOLD_SERVE (the native rna_fold_serve)
// and RNA_FOLD_EXAMPLES (the examples folder) set. Each test has a timeout of its own; the
// caller also bounds the whole run, since a WebAssembly call cannot be interrupted.
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const http = require("node:http");
const { spawn } = require("node:child_process");

const webDir = path.resolve(process.env.RNA_FOLD_WEB);
const serveBinary = path.resolve(process.env.RNA_FOLD_SERVE);
const examples = path.resolve(process.env.RNA_FOLD_EXAMPLES);
const testTimeout = 600000;

// Loads one build of the module; the wasm is handed over read, since this emscripten's loader
// would fetch() a file path under a node that has fetch.
function load(variant) {
  const dir = path.join(webDir, variant);
  const create = require(path.join(dir, "rna_fold.js"));
  return create({ wasmBinary: fs.readFileSync(path.join(dir, "rna_fold.wasm")) });
}

// The native server on a free port of 127.0.0.1, in a folder of its own.
let server;
let serverUrl;
const folder = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "rna_fold_web_"));
test.before(async () => {
  server = spawn(serveBinary, ["--port", "0", "--threads", "2"], { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
  serverUrl = await new Promise((resolve, reject) => {
    let said = "";
    server.stderr.on("data", (data) => {
      said += data;
      const found = said.match(/Serving on (http:\/\/127\.0\.0\.1:\d+)\//);
      if (found) resolve(found[1]);
    });
    server.on("error", reject);
    server.on("exit", (code) => reject(new Error("the server ended (" + code + "): " + said)));
  });
});
test.after(() => {
  if (server) server.kill("SIGTERM");
  fs.rmSync(folder, { recursive: true, force: true });
});

// Gives the native server's {status, body} for a request body.
function serverAnswer(body) {
  return new Promise((resolve, reject) => {
    const request = http.request(serverUrl + "/api/fold", { method: "POST", headers: { "Content-Type": "application/json" } }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (piece) => { text += piece; });
      response.on("end", () => resolve({ status: response.statusCode, body: text }));
    });
    request.on("error", reject);
    request.end(body);
  });
}

// A random sequence of n bases from a fixed seed, so that a failure can be repeated.
function randomBases(n, seed) {
  let state = seed >>> 0;
  let text = "";
  for (let k = 0; k < n; ++k) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    text += "ACGU"[state >>> 30];
  }
  return text;
}

const exampleRecords = fs.readFileSync(path.join(examples, "example_rnas.fa"), "utf8")
  .split(/(?=^>)/m).filter((record) => record.startsWith(">"));
const randomRecords = [1, 5, 6, 63, 64, 65, 200, 511, 512, 513, 700, 2000].map(
  (n) => `>random_${n}\n${randomBases(n, n)}\n`);
// The counts and frequencies of the longest examples take long in any build: those option
// sets take records of at most this many bases.
const countedLength = 1600;
const optionSets = [
  { name: "one walk", options: {} },
  { name: "G-U pairs, hairpins of 3, three draws", options: { gu: true, min_loop: 3, structures: 3, seed: 7 } },
  { name: "counts and uniform draws", options: { count: true, uniform: true, structures: 2 }, longest: countedLength },
  { name: "frequencies and the most representative", options: { frequencies: true, mea: true, count: true }, longest: countedLength },
  { name: "a largest span, radial pictures and downloads", options: { max_span: 60, layout: "radial", downloads: true, structures: 2 } },
  { name: "no hairpin limit, G-U, counts", options: { gu: true, min_loop: 0, count: true }, longest: 700 },
  { name: "the table of a short record", options: { table: true, count: true }, longest: 400 },
  // What the page asks beside: each structure's pictures and traceback, the cell (1, n), the
  // window at the top right, the fill of a short record and the overview of a long one.
  {
    name: "the page's views", longest: 700,
    options: (n) => ({ table: true, count: true, steps: true, pictures: true, frequencies: true, cell: [1, n], window: [1, Math.max(1, n - 39)] }),
  },
];

for (const variant of ["simd", "plain", "threads"]) {
  test(`the ${variant} build answers every request as the native server`, { timeout: testTimeout }, async (t) => {
    const module = await load(variant);
    for (const { name, options, longest } of optionSets) {
      for (const record of [...exampleRecords, ...randomRecords]) {
        const bases = record.split("\n").slice(1).join("").length;
        if (longest !== undefined && bases > longest) continue;
        // The plain build is the slow one: the longest records are left to the others.
        if (variant === "plain" && bases > 1000) continue;
        const asked = typeof options === "function" ? options(bases) : options;
        const body = JSON.stringify({ sequence: record, ...asked });
        const expected = await serverAnswer(body);
        const answer = module.answerFold(body);
        assert.strictEqual(answer.status, expected.status, `${name}: ${record.slice(0, 40)}`);
        assert.strictEqual(answer.body, expected.body, `${name}: ${record.slice(0, 40)}`);
      }
    }
    // The build's workers would keep node running once the tests are done.
    if (module.PThread) module.PThread.terminateAllThreads();
  });
}

// Gives both answers to a request object, the module's and the native server's, after checking
// that they are the same byte for byte; the server's parsed.
async function bothAnswer(module, request) {
  const body = JSON.stringify(request);
  const expected = await serverAnswer(body);
  assert.deepStrictEqual(module.answerFold(body), expected, body.slice(0, 120));
  return { status: expected.status, answer: expected.status === 200 ? JSON.parse(expected.body) : null };
}

test("a branch of the traceback, cells under constraints and their refusals as the native server", { timeout: testTimeout }, async () => {
  const module = await load("simd");
  const constrained = ">marked\nGGGGAAAACCCCAAAAGGGGAAAACCCC\n...(.......)................\n";
  for (const record of [exampleRecords[0], randomRecords[6], constrained]) {
    const { answer } = await bothAnswer(module, { sequence: record, count: true, steps: true, pictures: true });
    const structure = answer.records[0].structures[0];
    const at = structure.steps.findIndex((step) => step.choices.length > 1);
    assert.ok(at >= 0, record.slice(0, 40));
    const other = structure.steps[at].choices.find((choice) => choice.t !== structure.steps[at].t);
    const branched = await bothAnswer(module, { sequence: record, structure: structure.dot_bracket, branch: [at + 1, other.t], pictures: true, frequencies: true });
    assert.notStrictEqual(branched.answer.records[0].branched.dot_bracket, structure.dot_bracket);
    const n = answer.records[0].length;
    for (const cell of [[1, n], [1, 8], [4, 12], [13, n]]) {
      await bothAnswer(module, { sequence: record, count: true, cell });
    }
    const refused = [
      { structure: ".".repeat(n), branch: [1, null] },
      { structure: structure.dot_bracket, branch: [structure.steps.length + 1, null] },
      { structure: structure.dot_bracket.slice(1), branch: [1, null] },
      { structure: "((x))", branch: [1, null] },
      { cell: [n + 1, n + 1] },
      { cell: [5, 2] },
      { window: [n + 1, 1], table: true },
    ];
    for (const fields of refused) {
      const { status } = await bothAnswer(module, { sequence: record, ...fields });
      assert.strictEqual(status, 400, JSON.stringify(fields));
    }
  }
});

test("refusals come with the native server's messages", { timeout: testTimeout }, async () => {
  const module = await load("simd");
  const bodies = [
    { sequence: "ACGU*ACGU" },
    { sequence: ">a\nACGUACGU\n>b\nAC9GU\n" },
    { sequence: "" },
    { sequence: "ACGU", structures: 0 },
    { sequence: "ACGU", min_loop: -1 },
    { sequence: "ACGU", layout: "square" },
    { sequence: "ACGU", unknown: true },
    { sequence: 12 },
  ].map((request) => JSON.stringify(request));
  bodies.push("not JSON", "{\"sequence\": \"AC\u00e9GU\"}");
  for (const body of bodies) {
    const expected = await serverAnswer(body);
    const answer = module.answerFold(body);
    assert.notStrictEqual(expected.status, 200, body);
    assert.deepStrictEqual(answer, expected, body);
  }
});

test("a sequence too long for the module's memory is refused with the too-long message", { timeout: testTimeout }, async () => {
  const module = await load("simd");
  const answer = module.answerFold(JSON.stringify({ sequence: randomBases(300000, 3) }));
  assert.strictEqual(answer.status, 400);
  assert.match(JSON.parse(answer.body).error, /^The sequence is too long to analyse here: 300000 bases need about \d+ GB\.$/);
  // The module folds again after it.
  const after = module.answerFold(JSON.stringify({ sequence: "GGGGAAAACCCC" }));
  assert.strictEqual(after.status, 200);
});
