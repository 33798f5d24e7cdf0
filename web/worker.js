// The page's worker: runs the programs off the page's thread, one at a time,
// each in a fresh instance of the module the page compiled once.
'use strict';
let compiled = null;
onmessage = (event) => {
  const m = event.data;
  if (m.type === 'module') {
    compiled = m.module;
    return;
  }
  const progress = m.progress ? (percent) => postMessage({ type: 'progress', id: m.id, percent }) : null;
  p6RunOnce(createP6, compiled, m.program, m.args, m.files, m.stdin, m.progress ? { P6_PAGE_PROGRESS: '1' } : {},
            progress)
    .then((result) => postMessage({ type: 'done', id: m.id, result }))
    .catch((error) => postMessage({ type: 'failed', id: m.id, error: String(error && error.stack || error) }));
};
