// One run of a program of the family in a fresh instance of the module, on
// files held in memory: what its command line gives, as bytes. Used by the
// worker in the page, and by anything else that has createP6 and the
// compiled module.
'use strict';

// Every regular file below dir, as name -> bytes, names relative to dir.
function p6Files(FS, dir, prefix, out) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = dir + '/' + name;
    const mode = FS.stat(path).mode;
    if (FS.isDir(mode)) p6Files(FS, path, prefix + name + '/', out);
    else if (FS.isFile(mode)) out[prefix + name] = FS.readFile(path);
  }
  return out;
}

function p6SameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// program: "p6check" and so on; args: its arguments; files: name -> bytes
// (Uint8Array), put in the current folder; stdin: bytes, or null. Resolves to
// {status, stdout, stderr, stdoutBytes, files}, files holding each file that
// the run made or changed.
// With onProgress, the progress lines a program draws on a terminal are
// taken out of standard error and given to it as percentages.
function p6RunOnce(createP6, wasmModule, program, args, files, stdin, env, onProgress) {
  const out = [], err = [];
  let drawn = null; // the progress line being drawn since its carriage return
  const toErr = (c) => {
    if (!onProgress) { err.push(c); return; }
    if (c === 13) { drawn = []; return; }
    if (drawn === null) { err.push(c); return; }
    drawn.push(c);
    const text = String.fromCharCode.apply(null, drawn);
    const percent = /: *(\d+)%$/.exec(text);
    if (percent) { onProgress(Number(percent[1])); drawn = null; }
    else if (c === 10) { err.push.apply(err, drawn); drawn = null; }
  };
  let input = stdin || new Uint8Array(0), at = 0, status = null;
  const settings = {
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance));
      return {};
    },
    preRun: [(mod) => {
      const m = mod || settings;
      m.FS.init(() => (at < input.length ? input[at++] : null), (c) => { if (c !== null) out.push(c); },
                (c) => { if (c !== null) toErr(c); });
      Object.assign(m.ENV, env || {});
    }],
    onExit(code) { status = code; },
    print() {},
    printErr() {},
  };
  return createP6(settings).then((m) => {
    const FS = m.FS;
    FS.mkdir('/work');
    FS.chdir('/work');
    for (const name of Object.keys(files || {})) {
      const parts = name.split('/');
      let dir = '/work';
      for (const part of parts.slice(0, -1)) {
        dir += '/' + part;
        try { FS.mkdir(dir); } catch (e) { /* there already */ }
      }
      FS.writeFile('/work/' + name, files[name]);
    }
    try {
      const returned = m.callMain([program].concat(args));
      if (status === null) status = returned;
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) throw e;
      if (status === null) status = e.status;
    }
    // As a shell sees it: main's -1 is 255.
    status &= 255;
    const after = p6Files(FS, '/work', '', {});
    const made = {};
    for (const name of Object.keys(after))
      if (!(files && files[name] && p6SameBytes(files[name], after[name]))) made[name] = after[name];
    const decoder = new TextDecoder();
    const stdoutBytes = new Uint8Array(out);
    return { status, stdout: decoder.decode(stdoutBytes), stderr: decoder.decode(new Uint8Array(err)),
             stdoutBytes, files: made };
  });
}

if (typeof module !== 'undefined') module.exports = { p6RunOnce };
