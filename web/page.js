// The page: a dropped file is told by p6check's own probe, then handled as
// the command line would: a recording rescued by p6rec and drawn with its
// files, suspect and lost bytes; a HEX file made into a tape; a tape or an
// image checked and listed; a listing made into a tape.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);

  const words = {
    en: {
      title: 'p6tape: PC-6001 tapes in the browser', language: 'Language',
      drop: 'Drop a recording (WAV), a tape (.cas, .p6t), a cartridge image, an Intel HEX file or a BASIC listing here, or choose one:',
      error: 'What went wrong', make: 'Make a tape of the program', name: 'Tape name', mode: 'BASIC mode',
      pages: 'How Many Pages?', pagesDefault: 'smallest that fits', output: 'Make', outCas: 'cassette image (.cas)',
      outWav: 'WAV for a real machine', outP6t: 'P6T that starts by itself', outRom: 'cartridge image (.rom)',
      makeButton: 'Make it', picture: 'The recording', legendFile: 'a file', legendSuspect: 'a suspect byte',
      legendLost: 'lost bytes', legendChosen: 'the byte chosen', play: 'Play', downloads: 'Download',
      report: 'Report', bytes: 'Bytes of the tape', listing: 'BASIC listing',
      footer: 'p6run, which runs a tape in MAME, is not in this page: it needs MAME installed, and comes with the command-line programs of the family (see their README). Everything here runs in your browser; no file leaves it.',
      loading: 'Starting the programs…', readyNow: 'Ready.', checking: 'Looking at the file…',
      rescuing: 'Recovering the tape from the recording…', done: 'Done.', making: 'Making it…',
      byteAt: (o, v, t) => `byte ${o} (0x${v}) at ${t} s`, stretch: (a, b) => `the sound from ${a} s to ${b} s`,
      unknown: 'This is no file the programs take.', tape: 'tape', labels: 'label track', json: 'report as JSON',
    },
    ja: {
      title: 'p6tape: ブラウザで PC-6001 のテープ', language: '言語',
      drop: '録音 (WAV)、テープ (.cas, .p6t)、カートリッジイメージ、Intel HEX ファイル、BASIC リストをここにドロップするか、選んでください:',
      error: 'エラー', make: 'プログラムからテープを作る', name: 'テープ名', mode: 'BASIC モード',
      pages: 'How Many Pages?', pagesDefault: '入る最小の数', output: '作るもの', outCas: 'カセットイメージ (.cas)',
      outWav: '実機用 WAV', outP6t: '自動で始まる P6T', outRom: 'カートリッジイメージ (.rom)',
      makeButton: '作る', picture: '録音', legendFile: 'ファイル', legendSuspect: '疑わしいバイト',
      legendLost: '失われたバイト', legendChosen: '選んだバイト', play: '再生', downloads: 'ダウンロード',
      report: 'レポート', bytes: 'テープのバイト', listing: 'BASIC リスト',
      footer: 'MAME でテープを動かす p6run はこのページにはありません。MAME が必要で、コマンドライン版に含まれています (README を参照)。すべてブラウザの中で動き、ファイルは外に出ません。',
      loading: 'プログラムを準備中…', readyNow: '準備完了。', checking: 'ファイルを調べています…',
      rescuing: '録音からテープを復元しています…', done: '完了。', making: '作成中…',
      byteAt: (o, v, t) => `バイト ${o} (0x${v})、${t} 秒`, stretch: (a, b) => `${a} 秒から ${b} 秒までの音`,
      unknown: 'プログラムが扱えるファイルではありません。', tape: 'テープ', labels: 'ラベルトラック', json: 'JSON レポート',
    },
  };
  let lang = (navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
  const say = (key) => words[lang][key];

  function translate() {
    document.documentElement.lang = lang;
    $('lang').value = lang;
    for (const e of document.querySelectorAll('[data-t]')) e.textContent = say(e.dataset.t);
  }

  // What the page shows, for a person and for tests.
  const state = { marks: [], recording: null, report: null, tape: null, chosen: -1, stretch: null };
  self.p6page = { state };

  function status(text) { $('status').textContent = text; }
  function showError(text) {
    $('error').hidden = !text;
    $('errorText').textContent = text || '';
  }
  function clear() {
    for (const id of ['hexForm', 'recording', 'downloads', 'reportBox', 'hexBox', 'listingBox', 'progress'])
      $(id).hidden = true;
    showError('');
    $('links').textContent = '';
    state.marks = [];
    state.recording = null;
    state.report = null;
    state.tape = null;
    state.chosen = -1;
    state.stretch = null;
  }

  function offerDownload(name, bytes, what) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    a.download = name;
    a.textContent = name + (what ? ' (' + what + ')' : '');
    $('links').appendChild(a);
    $('downloads').hidden = false;
  }

  function showReport(text) {
    $('report').textContent = text;
    $('reportBox').hidden = !text;
  }

  // A run whose failure shows the program's own words.
  async function run(program, args, files, onProgress) {
    const r = await p6.run(program, args, files, onProgress ? { onProgress } : {});
    if (r.status !== 0 && r.stderr) showError(r.stderr);
    return r;
  }

  function baseName(name) { return name.replace(/\.[^.]*$/, ''); }

  // ---- A recording ----

  // The samples of a WAV file, mono, from -1 to 1; null where it is a kind
  // this reader does not draw (the programs read it all the same).
  function wavSamples(bytes) {
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const tag = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
    let fmt = null, data = null;
    for (let at = 12; at + 8 <= bytes.length;) {
      const size = v.getUint32(at + 4, true);
      if (tag(at) === 'fmt ' && at + 24 <= bytes.length) {
        fmt = { format: v.getUint16(at + 8, true), channels: v.getUint16(at + 10, true),
                rate: v.getUint32(at + 12, true), bits: v.getUint16(at + 22, true) };
        // WAVE_FORMAT_EXTENSIBLE names its format in its subformat.
        if (fmt.format === 0xFFFE && size >= 40 && at + 34 <= bytes.length) fmt.format = v.getUint16(at + 32, true);
      }
      if (tag(at) === 'data') { data = [at + 8, Math.min(size, bytes.length - at - 8)]; break; }
      at += 8 + size + (size & 1);
    }
    if (!fmt || !data || !fmt.channels) return null;
    const width = fmt.bits / 8, frame = width * fmt.channels, count = Math.floor(data[1] / frame);
    if (fmt.format !== 1 && fmt.format !== 3) return null;
    const float = fmt.format === 3;
    const out = new Float32Array(count);
    for (let i = 0; i < count; i++) {
      const at = data[0] + i * frame;
      let s;
      if (float && width === 4) s = v.getFloat32(at, true);
      else if (width === 1) s = (bytes[at] - 128) / 128;
      else if (width === 2) s = v.getInt16(at, true) / 32768;
      else if (width === 3) s = ((bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) << 8 >> 8) / 8388608;
      else if (width === 4) s = v.getInt32(at, true) / 2147483648;
      else return null;
      out[i] = s;
    }
    return { samples: out, rate: fmt.rate };
  }

  // Where each byte of the tape lies in the sound: the times p6rec gives
  // (each file's start, its data's start, its end, every byte in doubt),
  // and between them as the bytes follow one another.
  function byteTimes(report, size) {
    const anchors = [];
    for (const f of report.files) {
      const dataBytes = f.offset + f.bytes - f.data;
      const each = dataBytes > 0 && f.dataAt >= 0 ? (f.to - f.dataAt) / dataBytes : 11 / 1200;
      anchors.push([f.offset, f.from]);
      if (f.dataAt >= 0) {
        anchors.push([f.data - 1, f.from + (f.data - 1 - f.offset) * each]);
        anchors.push([f.data, f.dataAt]);
      }
      for (const s of f.suspect) anchors.push([s.offset, s.seconds]);
      for (const l of f.lost) anchors.push([l.offset, l.seconds]);
      anchors.push([f.offset + f.bytes - 1, f.to - each]);
    }
    anchors.sort((a, b) => a[0] - b[0]);
    const times = new Float64Array(size);
    let k = 0;
    for (let o = 0; o < size; o++) {
      while (k + 1 < anchors.length && anchors[k + 1][0] <= o) k++;
      const a = anchors[k], b = anchors[Math.min(k + 1, anchors.length - 1)];
      times[o] = !a ? 0 : b[0] === a[0] ? a[1] : a[1] + (b[1] - a[1]) * (o - a[0]) / (b[0] - a[0]);
    }
    return times;
  }

  function drawPicture() {
    const rec = state.recording, report = state.report;
    const canvas = $('picture'), g = canvas.getContext('2d');
    const w = canvas.width, h = canvas.height, seconds = rec.seconds;
    const x = (t) => Math.round((t / seconds) * (w - 1));
    g.fillStyle = '#fff';
    g.fillRect(0, 0, w, h);
    state.marks = [];
    for (const f of report.files) {
      g.fillStyle = '#b9d3f2';
      g.fillRect(x(f.from), 0, Math.max(1, x(f.to) - x(f.from)), h);
      state.marks.push({ kind: 'file', seconds: f.from, to: f.to, x: x(f.from) });
    }
    if (rec.columns) {
      g.fillStyle = '#4b5866';
      for (let i = 0; i < w; i++) {
        const lo = rec.columns[2 * i], hi = rec.columns[2 * i + 1];
        g.fillRect(i, Math.round(h / 2 - hi * h / 2), 1, Math.max(1, Math.round((hi - lo) * h / 2)));
      }
    }
    for (const f of report.files) {
      for (const l of f.lost) {
        const end = l.seconds + l.bytes * 11 / 1200;
        g.fillStyle = '#f09a1a';
        g.fillRect(x(l.seconds), 0, Math.max(2, x(end) - x(l.seconds)), h);
        state.marks.push({ kind: 'lost', offset: l.offset, seconds: l.seconds, x: x(l.seconds) });
      }
      for (const s of f.suspect) {
        g.fillStyle = '#d7261b';
        g.fillRect(x(s.seconds), 0, 2, h);
        state.marks.push({ kind: 'suspect', offset: s.offset, seconds: s.seconds, x: x(s.seconds) });
      }
    }
    if (state.chosen >= 0) {
      g.fillStyle = '#1f5fbf';
      g.fillRect(x(state.times[state.chosen]), 0, 2, h);
    }
    if (state.stretch) {
      g.fillStyle = 'rgba(31, 95, 191, 0.25)';
      g.fillRect(x(state.stretch[0]), 0, Math.max(2, x(state.stretch[1]) - x(state.stretch[0])), h);
    }
  }

  // Two seconds of the sound around the chosen byte, with its place.
  function drawDetail() {
    const rec = state.recording, canvas = $('detail'), g = canvas.getContext('2d');
    const w = canvas.width, h = canvas.height;
    g.fillStyle = '#fff';
    g.fillRect(0, 0, w, h);
    if (state.chosen < 0 || !rec.samples) return;
    const t = state.times[state.chosen], from = Math.max(0, t - 0.05), to = from + 0.1;
    const first = Math.floor(from * rec.rate), last = Math.min(rec.samples.length, Math.ceil(to * rec.rate));
    g.strokeStyle = '#20344d';
    g.beginPath();
    for (let i = first; i < last; i++) {
      const px = (i - first) / (last - first) * w, py = h / 2 - rec.samples[i] * h / 2.2;
      if (i === first) g.moveTo(px, py); else g.lineTo(px, py);
    }
    g.stroke();
    const each = 11 / 1200, px = (s) => (s - from) / (to - from) * w;
    g.fillStyle = 'rgba(31, 95, 191, 0.18)';
    g.fillRect(px(t), 0, px(t + each) - px(t), h);
  }

  function choose(offset, scroll) {
    if (!state.tape || offset < 0 || offset >= state.tape.length) return;
    const old = document.querySelector('#hex .chosen');
    if (old) old.classList.remove('chosen');
    state.chosen = offset;
    const span = document.querySelector('#hex span[data-o="' + offset + '"]');
    if (span) {
      span.classList.add('chosen');
      if (scroll) span.scrollIntoView({ block: 'nearest' });
    }
    for (const line of document.querySelectorAll('#listing div')) {
      const on = offset >= Number(line.dataset.from) && offset < Number(line.dataset.to);
      line.classList.toggle('chosen', on);
      if (on && scroll) line.scrollIntoView({ block: 'nearest' });
    }
    if (state.recording) {
      const hex = state.tape[offset].toString(16).toUpperCase().padStart(2, '0');
      $('where').textContent = say('byteAt')(offset, hex, state.times[offset].toFixed(3));
      drawPicture();
      drawDetail();
    }
  }

  function showBytes(tape, suspect, lost, confirmed) {
    const hex = $('hex');
    hex.textContent = '';
    const frag = document.createDocumentFragment();
    for (let row = 0; row < tape.length; row += 16) {
      frag.appendChild(document.createTextNode(row.toString(16).toUpperCase().padStart(5, '0') + ' '));
      for (let o = row; o < Math.min(row + 16, tape.length); o++) {
        const s = document.createElement('span');
        s.dataset.o = o;
        s.textContent = tape[o].toString(16).toUpperCase().padStart(2, '0');
        if (lost.has(o)) s.className = 'lost';
        else if (suspect.has(o)) s.className = 'suspect';
        else if (confirmed.has(o)) s.className = 'confirmed';
        frag.appendChild(document.createTextNode(' '));
        frag.appendChild(s);
      }
      frag.appendChild(document.createTextNode('\n'));
    }
    hex.appendChild(frag);
    $('hexBox').hidden = false;
  }

  // The listing's lines, each at the bytes of its line in the tape's first
  // BASIC file: found by walking the link words as BASIC does.
  function showListing(text, tape, dataOffset) {
    const box = $('listing');
    box.textContent = '';
    const lines = text.split('\n').filter((l) => l.length > 0);
    const at = new Map();
    if (tape && dataOffset >= 0) {
      for (let o = dataOffset; o + 4 <= tape.length;) {
        const link = tape[o] | tape[o + 1] << 8;
        if (link === 0) break;
        const number = tape[o + 2] | tape[o + 3] << 8;
        let end = o + 4;
        while (end < tape.length && tape[end] !== 0) end++;
        if (!at.has(number)) at.set(number, [o, end + 1]);
        o = end + 1;
      }
    }
    for (const line of lines) {
      const d = document.createElement('div');
      d.textContent = line;
      const place = at.get(Number((/^(\d+)/.exec(line) || [])[1]));
      if (place) {
        d.dataset.from = place[0];
        d.dataset.to = place[1];
        d.onclick = () => choose(place[0], true);
      }
      box.appendChild(d);
    }
    $('listingBox').hidden = lines.length === 0;
  }

  async function rescue(name, bytes) {
    status(say('rescuing'));
    $('progress').hidden = false;
    $('bar').value = 0;
    const onProgress = (p) => { $('bar').value = p; $('percent').textContent = p + ' %'; };
    const stem = baseName(name);
    const r = await run('p6rec', ['-o', stem + '.p6t', '--json', stem + '.json', '--labels', stem + '.txt', name],
                        { [name]: bytes }, onProgress);
    $('progress').hidden = true;
    showReport(r.stdout);
    if (!r.files[stem + '.p6t']) return;
    const p6t = r.files[stem + '.p6t'];
    const footer = p6t[p6t.length - 4] | p6t[p6t.length - 3] << 8 | p6t[p6t.length - 2] << 16 | p6t[p6t.length - 1] << 24;
    const tape = p6t.slice(0, footer);
    const report = JSON.parse(new TextDecoder().decode(r.files[stem + '.json']));
    offerDownload(stem + '.cas', tape, say('tape'));
    offerDownload(stem + '.p6t', p6t, 'P6T');
    offerDownload(stem + '.txt', r.files[stem + '.txt'], say('labels'));
    offerDownload(stem + '.json', r.files[stem + '.json'], say('json'));
    const wav = wavSamples(bytes);
    const recording = { samples: wav && wav.samples, rate: wav ? wav.rate : 0,
                        seconds: report.recordings[0] ? report.recordings[0].seconds : 1 };
    const w = $('picture').width;
    if (wav) {
      recording.columns = new Float32Array(2 * w);
      const per = wav.samples.length / w;
      for (let i = 0; i < w; i++) {
        let lo = 0, hi = 0;
        for (let k = Math.floor(i * per); k < Math.floor((i + 1) * per); k++) {
          const s = wav.samples[k];
          if (s < lo) lo = s;
          if (s > hi) hi = s;
        }
        recording.columns[2 * i] = lo;
        recording.columns[2 * i + 1] = hi;
      }
    }
    state.recording = recording;
    state.report = report;
    state.tape = tape;
    state.times = byteTimes(report, tape.length);
    const suspect = new Set(report.suspect), lost = new Set(), confirmed = new Set();
    for (const f of report.files) for (const l of f.lost) for (let k = 0; k < l.bytes; k++) lost.add(l.offset + k);
    for (const c of report.confirmed) for (let o = c.from; o <= c.to; o++) confirmed.add(o);
    showBytes(tape, suspect, lost, confirmed);
    $('recording').hidden = false;
    drawPicture();
    drawDetail();
    const listing = await p6.run('p6bas', [stem + '.cas'], { [stem + '.cas']: tape });
    if (listing.status <= 1 && report.files.length > 0) showListing(listing.stdout, tape, report.files[0].data);
    status(say('done'));
  }

  // The byte nearest a time in the sound.
  function byteAtTime(t) {
    const times = state.times;
    let lo = 0, hi = times.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (times[mid] < t) lo = mid + 1; else hi = mid;
    }
    return lo > 0 && Math.abs(times[lo - 1] - t) < Math.abs(times[lo] - t) ? lo - 1 : lo;
  }

  // Plays the stretch dragged out on the picture, else the second around
  // the chosen byte.
  let audio = null;
  function play() {
    const rec = state.recording;
    if (!rec || !rec.samples || (state.chosen < 0 && !state.stretch)) return;
    const t = state.chosen >= 0 ? state.times[state.chosen] : 0;
    const from = state.stretch ? state.stretch[0] : Math.max(0, t - 0.5);
    const to = state.stretch ? state.stretch[1] : Math.min(rec.seconds, t + 0.5);
    audio = audio || new AudioContext();
    const first = Math.floor(from * rec.rate), last = Math.floor(to * rec.rate);
    const buffer = audio.createBuffer(1, Math.max(1, last - first), rec.rate);
    buffer.copyToChannel(rec.samples.subarray(first, last), 0);
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start();
  }

  // ---- A HEX file, a tape, a listing ----

  async function makeFromHex(name, bytes) {
    const stem = baseName(name), mode = $('mode').value, pages = $('pages').value, what = $('output').value;
    const tapeName = $('name').value;
    status(say('making'));
    showError('');
    $('links').textContent = '';
    const files = { [name]: bytes };
    let product = null, r;
    if (what === 'rom') {
      r = await run('p6rom', ['-' + mode].concat(pages ? ['-p', pages] : [], tapeName ? ['-n', tapeName] : [],
                                                ['-o', stem + '.rom', name]), files);
      product = stem + '.rom';
    } else {
      r = await run('p6tape', ['-' + mode].concat(tapeName ? ['-n', tapeName] : [], ['-o', stem + '.cas', name]), files);
      if (r.status === 0 && r.files[stem + '.cas']) {
        files[stem + '.cas'] = r.files[stem + '.cas'];
        product = stem + '.cas';
        if (what === 'wav') {
          r = await run('p6wav', ['-o', stem + '.wav', stem + '.cas'], files);
          product = stem + '.wav';
        } else if (what === 'p6t') {
          r = await run('p6auto', (pages ? ['-p', pages] : []).concat(['-o', stem + '.p6t', stem + '.cas']), files);
          product = stem + '.p6t';
        }
      }
    }
    if (!r.files[product]) {
      showReport(r.stdout);
      status('');
      return;
    }
    offerDownload(product, r.files[product]);
    const check = await p6.run('p6check', [product], { [product]: r.files[product] });
    showReport(r.stdout + (r.stdout && !r.stdout.endsWith('\n') ? '\n' : '') + check.stdout + check.stderr);
    status(say('done'));
  }

  async function listing(name, bytes) {
    const stem = baseName(name);
    const r = await run('p6bas', ['-o', stem + '.cas', name], { [name]: bytes });
    if (!r.files[stem + '.cas']) return;
    offerDownload(stem + '.cas', r.files[stem + '.cas'], say('tape'));
    const check = await p6.run('p6check', [stem + '.cas'], { [stem + '.cas']: r.files[stem + '.cas'] });
    showReport(r.stderr + check.stdout);
  }

  async function tapeOrImage(name, bytes, text, format) {
    showReport(text);
    if (format === 'rom') return;
    const r = await p6.run('p6bas', [name], { [name]: bytes });
    // A P6T's tape is what lies before its footer, which its last four bytes point at.
    const n = bytes.length;
    const footer = n >= 4 ? (bytes[n - 4] | bytes[n - 3] << 8 | bytes[n - 2] << 16 | bytes[n - 1] << 24) >>> 0 : n;
    const tape = format === 'p6t' && footer < n ? bytes.slice(0, footer) : bytes;
    state.tape = tape;
    showBytes(tape, new Set(), new Set(), new Set());
    if (r.stdout) {
      let data = -1;
      for (let o = 0; o + 10 <= tape.length; o++) {
        let mark = true;
        for (let k = 0; k < 10 && mark; k++) mark = tape[o + k] === 0xD3;
        if (mark) { data = o + 16; break; }
      }
      showListing(r.stdout, tape, data);
    }
  }

  let pendingHex = null;
  async function take(file) {
    clear();
    const name = file.name.replace(/[\\/]/g, '_') || 'input';
    const bytes = new Uint8Array(await file.arrayBuffer());
    status(say('checking'));
    const check = await p6.run('p6check', ['--json', '-', name], { [name]: bytes });
    let format = 'unknown';
    try { format = JSON.parse(check.stdout).inputs[0].format || 'unknown'; } catch (e) { /* words only */ }
    if (format === 'wav') {
      await rescue(name, bytes);
    } else if (format === 'hex') {
      pendingHex = { name, bytes };
      $('name').value = '';
      $('hexForm').hidden = false;
      showReport(check.stderr);
      status('');
    } else if (format === 'listing') {
      await listing(name, bytes);
      status(say('done'));
    } else if (format === 'cas' || format === 'p6t' || format === 'rom') {
      await tapeOrImage(name, bytes, check.stderr, format);
      status(say('done'));
    } else {
      showError(check.stderr || say('unknown'));
      status('');
    }
  }

  function init() {
    translate();
    $('lang').onchange = () => { lang = $('lang').value; translate(); };
    $('file').onchange = () => { if ($('file').files[0]) self.p6page.done = take($('file').files[0]); };
    const drop = $('drop');
    drop.ondragover = (e) => { e.preventDefault(); drop.classList.add('over'); };
    drop.ondragleave = () => drop.classList.remove('over');
    drop.ondrop = (e) => {
      e.preventDefault();
      drop.classList.remove('over');
      if (e.dataTransfer.files[0]) self.p6page.done = take(e.dataTransfer.files[0]);
    };
    $('make').onsubmit = (e) => {
      e.preventDefault();
      if (pendingHex) self.p6page.done = makeFromHex(pendingHex.name, pendingHex.bytes);
    };
    $('hex').onclick = (e) => {
      if (e.target.dataset && e.target.dataset.o !== undefined) choose(Number(e.target.dataset.o), false);
    };
    // A click chooses the byte heard there; a drag marks a stretch to play.
    const timeAt = (e) => {
      const box = $('picture').getBoundingClientRect();
      return Math.max(0, Math.min(1, (e.clientX - box.left) / box.width)) * state.recording.seconds;
    };
    let pressed = null;
    $('picture').onmousedown = (e) => { if (state.recording) pressed = { x: e.clientX, t: timeAt(e) }; };
    $('picture').onmouseup = (e) => {
      if (!state.recording || !pressed) return;
      const t = timeAt(e);
      if (Math.abs(e.clientX - pressed.x) > 3) {
        state.stretch = [Math.min(t, pressed.t), Math.max(t, pressed.t)];
        $('where').textContent = say('stretch')(state.stretch[0].toFixed(3), state.stretch[1].toFixed(3));
        drawPicture();
      } else {
        state.stretch = null;
        choose(byteAtTime(t), true);
      }
      pressed = null;
    };
    $('play').onclick = play;
    status(say('loading'));
    self.p6page.ready = p6.ready.then(() => status(say('readyNow')));
  }

  init();
})();
