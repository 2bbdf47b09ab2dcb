"use strict";
// The static page's way to the engine: rnaFoldTransport(request) gives a promise of the
// answer the server would give to POST /api/fold with that request, or fails with its
// message, computed by the WebAssembly module in a Web Worker so that the page stays
// responsive during a long fold. The module's build is chosen here: threads where the page
// is cross-origin isolated (which shared memory needs), one thread with SIMD where there is
// no isolation, and the plain build where the browser lacks WebAssembly SIMD.
(() => {
  // A module of one function holding a 128-bit vector instruction: valid only where the
  // browser has WebAssembly SIMD.
  const simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                    10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
  const simd = typeof WebAssembly === "object" && WebAssembly.validate(simdProbe);
  const isolated = globalThis.crossOriginIsolated === true && typeof SharedArrayBuffer === "function";
  const variant = !simd ? "plain" : isolated ? "threads" : "simd";
  globalThis.rnaFoldBuild = variant;

  let worker = null;
  const waiting = new Map();
  let nextId = 0;

  // Fails every request waiting on the worker with message and lets the next one start a
  // new worker: a module that aborted cannot fold again.
  function failAll(message) {
    if (worker) worker.terminate();
    worker = null;
    for (const { reject } of waiting.values()) reject(new Error(message));
    waiting.clear();
  }

  function start() {
    try {
      worker = new Worker("worker.js");
    } catch (failure) {
      throw new Error("This page folds in a Web Worker, which a page opened from a file cannot " +
                      "start: serve its folder over HTTP (" + failure.message + ").");
    }
    worker.onmessage = (event) => {
      const { id, status, body, failure } = event.data;
      if (failure !== undefined) { failAll("The page's engine failed: " + failure); return; }
      const request = waiting.get(id);
      waiting.delete(id);
      if (request) request.resolve({ status, body });
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failAll("The page's engine could not start: " + (event.message || "the worker failed"));
    };
    worker.postMessage({ variant });
  }

  globalThis.rnaFoldTransport = async (request) => {
    if (!worker) start();
    const { status, body } = await new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      worker.postMessage({ id, body: JSON.stringify(request) });
    });
    let answer;
    try { answer = JSON.parse(body); } catch (failure) { throw new Error("The page's engine gave no answer (status " + status + ")."); }
    if (status !== 200) throw new Error(answer.error || "The page's engine refused the request (status " + status + ").");
    return answer;
  };
})();
