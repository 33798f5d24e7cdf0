// p6.run(program, args, files): a program of the family run in the page on
// files held in memory, giving what its command line gives. The module is
// embedded (a page opened from a file may fetch nothing), compiled once, and
// run in a worker made from its own source.
'use strict';
(function () {
  const programs = ['p6tape', 'p6check', 'p6wav', 'p6auto', 'p6rec', 'p6bas', 'p6rom'];
  let worker = null;
  let nextId = 1;
  const waiting = new Map();

  function decodeBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  const ready = WebAssembly.compile(decodeBase64(self.P6_WASM_BASE64)).then((module) => {
    const source = new Blob([self.P6_WORKER_SOURCE], { type: 'text/javascript' });
    worker = new Worker(URL.createObjectURL(source));
    worker.onmessage = (event) => {
      const m = event.data;
      const w = waiting.get(m.id);
      if (!w) return;
      if (m.type === 'progress') {
        if (w.onProgress) w.onProgress(m.percent);
        return;
      }
      waiting.delete(m.id);
      if (m.type === 'done') w.resolve(m.result);
      else w.reject(new Error(m.error));
    };
    worker.postMessage({ type: 'module', module });
  });

  function asBytes(value) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    if (Array.isArray(value)) return new Uint8Array(value);
    return new TextEncoder().encode(String(value));
  }

  // files: name -> bytes (Uint8Array, ArrayBuffer, an array of numbers or a
  // string, taken as UTF-8). Resolves to {status, stdout, stderr, stdoutBytes,
  // files}: files holds each file the run wrote or changed. options.stdin:
  // bytes for standard input; options.onProgress(percent): progress of long
  // work, which the program then draws as on a terminal.
  function run(program, args, files, options) {
    if (!programs.includes(program))
      return Promise.reject(new Error(program === 'p6run' ? 'p6run needs MAME: it is one of the command-line programs'
                                                          : 'no such program: ' + program));
    const given = {};
    for (const name of Object.keys(files || {})) given[name] = asBytes(files[name]);
    const opts = options || {};
    return ready.then(() => new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject, onProgress: opts.onProgress });
      worker.postMessage({ type: 'run', id, program, args: (args || []).map(String), files: given,
                           stdin: opts.stdin ? asBytes(opts.stdin) : null, progress: !!opts.onProgress });
    }));
  }

  self.p6 = { run, programs, ready };
})();
