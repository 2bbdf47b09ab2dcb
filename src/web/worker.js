"use strict";
// The static page's worker: loads the build of the module that the transport chose, then
// answers each request body with the status and body the server would give, in order.
let ready = null;

onmessage = (event) => {
  const message = event.data;
  if (message.variant !== undefined) {
    const script = new URL(message.variant + "/rna_fold.js", self.location).href;
    importScripts(script);
    // A build with threads starts its own workers from the module's script, which it would
    // otherwise take to be this worker's own.
    ready = createRnaFold({
      mainScriptUrlOrBlob: script,
      locateFile: (file) => new URL(message.variant + "/" + file, self.location).href,
    });
    ready.catch((failure) => postMessage({ failure: String(failure) }));
    return;
  }
  ready.then((module) => {
    let answer;
    try {
      answer = module.answerFold(message.body);
    } catch (failure) {
      postMessage({ failure: String(failure) });
      return;
    }
    postMessage({ id: message.id, status: answer.status, body: answer.body });
  });
};
