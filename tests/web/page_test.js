// The page in a real browser: headless Chromium, opened from a file. It
// opens with no error; p6.run gives what the native programs give for the
// same arguments and files (status, standard output and error, every file
// written); a recording dropped on it is drawn with its suspect bytes where
// p6rec puts them, and the tape it offers is p6rec's; a HEX file becomes the
// tape asked for; and a 5-minute recording is rescued within twice the time
// the native p6rec takes.
//   node page_test.js PAGE_DIR PROGRAMS_DIR EXAMPLES_DIR DEGRADETOOL SCRATCH
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const { spawnSync, execSync } = require('child_process');

const [pageDir, programsDir, examplesDir, degradetool, scratchRoot] = process.argv.slice(2);
const SKIP = 77;

function findPlaywright() {
  try { return require('playwright-core'); } catch (e) { /* not beside the test */ }
  try {
    const root = execSync('npm root -g', { encoding: 'utf8' }).trim();
    return require(path.join(root, 'playwright-core'));
  } catch (e) { return null; }
}

function findChromium() {
  if (process.env.CHROMIUM && fs.existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser'])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  return null;
}

let failures = 0;
function check(ok, what) {
  if (ok) return;
  failures++;
  console.log('FAILED: ' + what);
}

const scratch = fs.mkdtempSync(path.join(scratchRoot || os.tmpdir(), 'page-'));
const home = path.join(scratch, 'home');
fs.mkdirSync(home);

// A native program run as the page runs it: argv[0] its name, in a folder
// of its own files, with a home of no MAME settings.
function native(program, args, files, stdin) {
  const dir = fs.mkdtempSync(path.join(scratch, 'run-'));
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  const r = spawnSync(path.join(programsDir, program), args, { cwd: dir, argv0: program, input: stdin || undefined,
                                                                 env: { HOME: home, PATH: process.env.PATH } });
  const made = {};
  const walk = (d, prefix) => {
    for (const name of fs.readdirSync(d)) {
      const full = path.join(d, name);
      if (fs.statSync(full).isDirectory()) walk(full, prefix + name + '/');
      else {
        const bytes = fs.readFileSync(full);
        const given = files[prefix + name];
        if (!given || !Buffer.from(given).equals(bytes)) made[prefix + name] = bytes;
      }
    }
  };
  walk(dir, '');
  return { status: r.status, stdout: r.stdout.toString('utf8'), stderr: r.stderr.toString('utf8'),
           stdoutBytes: r.stdout, files: made };
}

async function main() {
  const playwright = findPlaywright();
  const chromium = findChromium();
  if (!playwright || !chromium) {
    console.log('skipped: ' + (!playwright ? 'playwright-core (npm) is not installed' : 'chromium is not on the PATH'));
    process.exit(SKIP);
  }
  const browser = await playwright.chromium.launch({
    executablePath: chromium,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--disable-quic'],
  });
  const context = await browser.newContext({ acceptDownloads: true, locale: 'en-US' });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto('file://' + path.resolve(pageDir, 'index.html'));
  await page.evaluate(() => self.p6page.ready);

  const web = (program, args, files, stdin) => page.evaluate(async ([program, args, files, stdin]) => {
    const given = {};
    for (const [name, b64] of Object.entries(files))
      given[name] = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const options = stdin ? { stdin: Uint8Array.from(atob(stdin), (c) => c.charCodeAt(0)) } : {};
    const r = await p6.run(program, args, given, options);
    const b64 = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };
    const out = {};
    for (const [name, bytes] of Object.entries(r.files)) out[name] = b64(bytes);
    return { status: r.status, stdout: r.stdout, stderr: r.stderr, stdoutBytes: b64(r.stdoutBytes), files: out };
  }, [program, args, Object.fromEntries(Object.entries(files).map(([n, b]) => [n, Buffer.from(b).toString('base64')])),
      stdin ? Buffer.from(stdin).toString('base64') : null]);

  // Inputs: the examples, a tape and its recording, that recording worn.
  const sumHex = fs.readFileSync(path.join(examplesDir, 'sum.hex'));
  const helloBas = fs.readFileSync(path.join(examplesDir, 'hello.bas'));
  const sumCas = native('p6tape', ['-n', 'SUM', '-o', 'sum.cas', 'sum.hex'], { 'sum.hex': sumHex }).files['sum.cas'];
  const helloCas = native('p6bas', ['-o', 'hello.cas', 'hello.bas'], { 'hello.bas': helloBas }).files['hello.cas'];
  const helloWav = native('p6wav', ['-o', 'hello.wav', 'hello.cas'], { 'hello.cas': helloCas }).files['hello.wav'];
  fs.writeFileSync(path.join(scratch, 'hello.wav'), helloWav);
  const wornPath = path.join(scratch, 'worn.wav');
  let worn = null;
  for (let seed = 1; seed <= 12 && !worn; seed++) {
    spawnSync(degradetool, [path.join(scratch, 'hello.wav'), 'worn tape', String(seed), wornPath]);
    const r = native('p6rec', ['--json', '-', '-o', 'x.cas', 'worn.wav'], { 'worn.wav': fs.readFileSync(wornPath) });
    if (r.status === 1 && JSON.parse(r.stdout).suspect.length > 0) worn = fs.readFileSync(wornPath);
  }
  check(worn !== null, 'a worn recording with suspect bytes was made');
  worn = worn || helloWav;
  const list = '<?xml version="1.0"?>\n<softwarelist name="pc6001_cass">\n</softwarelist>\n';

  const cases = [
    ['p6tape', ['-n', 'SUM', '-o', 'sum.cas', 'sum.hex'], { 'sum.hex': sumHex }],
    ['p6tape', ['sum.hex'], { 'sum.hex': sumHex }],
    ['p6tape', ['-5', 'bad.hex'], { 'bad.hex': Buffer.from(':10010000ZZ\n') }],
    ['p6tape', ['missing.hex'], {}],
    ['p6tape', ['-q'], {}],
    ['p6check', ['sum.cas', 'hello.cas'], { 'sum.cas': sumCas, 'hello.cas': helloCas }],
    ['p6check', ['--json', '-', '--hashpath', 'lists', 'sum.cas', 'worn.wav'],
     { 'sum.cas': sumCas, 'worn.wav': worn, 'lists/pc6001_cass.xml': Buffer.from(list) }],
    ['p6check', ['junk.cas'], { 'junk.cas': Buffer.from('no tape here') }],
    ['p6check', ['--softlist', '-', 'hello.cas'], { 'hello.cas': helloCas }],
    ['p6check', ['-'], {}, sumCas],
    ['p6wav', ['-o', 'sum.wav', 'sum.cas'], { 'sum.cas': sumCas }],
    ['p6wav', ['-r', '22050', '-b', '8', '-o', '-', 'sum.cas'], { 'sum.cas': sumCas }],
    ['p6wav', ['sum.hex'], { 'sum.hex': sumHex }],
    ['p6auto', ['-p', '2', 'sum.cas'], { 'sum.cas': sumCas }],
    ['p6auto', ['-m', '7', 'sum.cas'], { 'sum.cas': sumCas }],
    ['p6rec', ['--json', 'r.json', '--hashpath', 'none', '--labels', 'r.txt', '-o', 'r.cas', 'worn.wav'],
     { 'worn.wav': worn }],
    ['p6rec', ['-o', 'r.p6t', 'hello.wav'], { 'hello.wav': helloWav }],
    ['p6rec', ['sum.cas'], { 'sum.cas': sumCas }],
    ['p6bas', ['hello.cas'], { 'hello.cas': helloCas }],
    ['p6bas', ['-o', 'hello2.p6t', 'hello.bas'], { 'hello.bas': helloBas }],
    ['p6bas', ['-o', 'bad.cas', 'bad.bas'], { 'bad.bas': Buffer.from('10 PRINT "A\n5 PRINT\n') }],
    ['p6rom', ['sum.cas'], { 'sum.cas': sumCas }],
    ['p6rom', ['-s', '16', '-o', 'sum16.rom', 'sum.hex'], { 'sum.hex': sumHex }],
    ['p6rom', ['-s', '4', 'sum.cas'], { 'sum.cas': sumCas }],
    ['p6check', ['--help'], {}],
    ['p6rec', ['--version'], {}],
  ];
  for (const [program, args, files, stdin] of cases) {
    const what = program + ' ' + args.join(' ');
    const n = native(program, args, files, stdin);
    const w = await web(program, args, files, stdin);
    check(w.status === n.status, what + ': status ' + w.status + ', natively ' + n.status);
    check(w.stdout === n.stdout, what + ': standard output\n--- page\n' + w.stdout + '\n--- native\n' + n.stdout);
    check(w.stderr === n.stderr, what + ': standard error\n--- page\n' + w.stderr + '\n--- native\n' + n.stderr);
    check(Buffer.from(w.stdoutBytes, 'base64').equals(n.stdoutBytes), what + ': the bytes of standard output');
    const names = (o) => Object.keys(o).sort().join(' ');
    check(names(w.files) === names(n.files), what + ': files ' + names(w.files) + ', natively ' + names(n.files));
    for (const name of Object.keys(n.files))
      check(w.files[name] && Buffer.from(w.files[name], 'base64').equals(n.files[name]), what + ': the bytes of ' + name);
  }
  check((await page.evaluate(() => p6.run('p6run', [], {}).then(() => 'ran', (e) => e.message)))
          .includes('MAME'), 'p6run says it needs MAME');

  // A recording dropped through the file input: its picture, its marks, the tape.
  const rec = native('p6rec', ['--json', 'r.json', '-o', 'worn.cas', 'worn.wav'], { 'worn.wav': worn });
  const report = JSON.parse(rec.files['r.json'].toString('utf8'));
  fs.writeFileSync(wornPath, worn);
  await page.setInputFiles('#file', wornPath);
  await page.evaluate(() => self.p6page.done);
  check(await page.isVisible('#recording'), 'the recording is shown');
  const seen = await page.evaluate(() => {
    const c = document.getElementById('picture');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    for (let i = 0; i < d.length; i += 4 * 7) colours.add(d[i] << 16 | d[i + 1] << 8 | d[i + 2]);
    const at = (x, y) => { const i = 4 * (y * c.width + x); return [d[i], d[i + 1], d[i + 2]]; };
    return { colours: colours.size, width: c.width,
             marks: self.p6page.state.marks.filter((m) => m.kind === 'suspect')
               .map((m) => ({ seconds: m.seconds, offset: m.offset, pixel: at(m.x, 3) })),
             seconds: self.p6page.state.recording.seconds };
  });
  check(seen.colours > 3, 'the picture is not blank (' + seen.colours + ' colours)');
  const suspects = report.files.flatMap((f) => f.suspect);
  check(seen.marks.length === suspects.length && suspects.length > 0,
        seen.marks.length + ' suspect marks for ' + suspects.length + ' suspect bytes');
  for (const s of suspects) {
    const m = seen.marks.find((k) => k.offset === s.offset);
    const x = Math.round(s.seconds / seen.seconds * (seen.width - 1));
    check(m && Math.abs(m.seconds - s.seconds) < 1e-6, 'offset ' + s.offset + ' is marked where p6rec heard it');
    check(m && m.pixel[0] > 180 && m.pixel[1] < 90, 'offset ' + s.offset + "'s mark is drawn at x " + x);
  }
  await page.screenshot({ path: path.join(scratch, 'page.png'), fullPage: true });
  // A suspect byte chosen in the bytes shows its place in the sound.
  if (suspects.length > 0) {
    await page.click('#hex span[data-o="' + suspects[0].offset + '"]');
    const where = await page.textContent('#where');
    check(where.startsWith('byte ' + suspects[0].offset + ' ') && where.includes(suspects[0].seconds.toFixed(3)),
          'the chosen byte is placed in the sound: ' + where);
  }
  // A click in the picture chooses the byte heard there; a drag marks a stretch.
  await page.locator('#picture').scrollIntoViewIfNeeded();
  const box = await page.locator('#picture').boundingBox();
  const fileSpan = report.files[0];
  const middle = (fileSpan.dataAt + fileSpan.to) / 2;
  await page.mouse.click(box.x + box.width * middle / seen.seconds, box.y + 10);
  const picked = await page.evaluate(() => self.p6page.state.chosen);
  check(picked >= fileSpan.data && picked < fileSpan.offset + fileSpan.bytes, 'a click in the file chooses one of its bytes: ' + picked);
  check(await page.isVisible('#hex .chosen'), 'the byte chosen in the picture is shown in the bytes');
  // Choosing scrolls the bytes into view, and may move the picture.
  await page.locator('#picture').scrollIntoViewIfNeeded();
  const now = await page.locator('#picture').boundingBox();
  await page.mouse.move(now.x + now.width * 0.2, now.y + 10);
  await page.mouse.down();
  await page.mouse.move(now.x + now.width * 0.4, now.y + 10, { steps: 4 });
  await page.mouse.up();
  const stretch = await page.evaluate(() => self.p6page.state.stretch);
  check(stretch && Math.abs(stretch[0] - 0.2 * seen.seconds) < 0.1 && Math.abs(stretch[1] - 0.4 * seen.seconds) < 0.1,
        'a drag marks the stretch to play: ' + JSON.stringify(stretch));
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#links a:first-child')]);
  const tape = fs.readFileSync(await download.path());
  check(download.suggestedFilename() === 'worn.cas', 'the tape is offered as worn.cas');
  check(tape.equals(rec.files['worn.cas']), "the tape downloaded is p6rec's");

  // A HEX file: the form, and the P6T it makes.
  const hexPath = path.join(scratch, 'sum.hex');
  fs.writeFileSync(hexPath, sumHex);
  await page.setInputFiles('#file', hexPath);
  await page.evaluate(() => self.p6page.done);
  check(await page.isVisible('#make'), 'a HEX file shows the form');
  await page.fill('#name', 'SUM');
  await page.selectOption('#output', 'p6t');
  await page.selectOption('#pages', '3');
  await page.click('#make button');
  await page.evaluate(() => self.p6page.done);
  const [made] = await Promise.all([page.waitForEvent('download'), page.click('#links a:first-child')]);
  const auto = native('p6auto', ['-p', '3', '-o', 'sum.p6t', 'sum.cas'], { 'sum.cas': sumCas }).files['sum.p6t'];
  check(fs.readFileSync(await made.path()).equals(auto), 'the P6T made from HEX is p6tape and p6auto\'s');
  check((await page.textContent('#report')).includes('verdict: will load completely and start'), "p6check's verdict is shown");

  // The labels follow the language chosen.
  await page.selectOption('#lang', 'ja');
  check((await page.textContent('h1')).includes('ブラウザ'), 'the labels are in Japanese');

  check(errors.length === 0, 'no error in the console: ' + errors.join(' | '));

  // Five minutes of recording: the page within twice the native p6rec.
  const code = [];
  let x = 12345;
  for (let i = 0; i < 30500; i++) { x = (x * 1103515245 + 12345) >>> 0; code.push(x >>> 24); }
  let hex = '';
  for (let at = 0; at < code.length; at += 16) {
    const row = code.slice(at, at + 16), address = 0x841B + at;
    const bytes = [row.length, address >> 8, address & 255, 0].concat(row);
    const sum = (256 - bytes.reduce((a, b) => a + b, 0) % 256) % 256;
    hex += ':' + bytes.concat([sum]).map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join('') + '\n';
  }
  hex += ':00000001FF\n';
  const bigCas = native('p6tape', ['-o', 'big.cas', 'big.hex'], { 'big.hex': Buffer.from(hex) }).files['big.cas'];
  const bigWav = native('p6wav', ['-o', 'big.wav', 'big.cas'], { 'big.cas': bigCas }).files['big.wav'];
  const minutes = (bigWav.length - 44) / 2 / 44100 / 60;
  check(minutes >= 5, 'the long recording lasts ' + minutes.toFixed(1) + ' minutes');
  let nativeBest = Infinity, pageBest = Infinity;
  for (let round = 0; round < 2; round++) {
    let t = process.hrtime.bigint();
    const n = native('p6rec', ['-o', 'big2.cas', 'big.wav'], { 'big.wav': bigWav });
    nativeBest = Math.min(nativeBest, Number(process.hrtime.bigint() - t) / 1e6);
    const ms = await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const t0 = performance.now();
      const r = await p6.run('p6rec', ['-o', 'big2.cas', 'big.wav'], { 'big.wav': bytes });
      return [performance.now() - t0, r.status];
    }, bigWav.toString('base64'));
    pageBest = Math.min(pageBest, ms[0]);
    check(n.status === ms[1] && n.status !== 2, 'the long recording is recovered, with the native status');
  }
  // The page's own run of it shows progress, and keeps it out of the words.
  const shown = await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const seen = [];
    const r = await p6.run('p6rec', ['-o', 'big2.cas', 'big.wav'], { 'big.wav': bytes },
                           { onProgress: (p) => seen.push(p) });
    return { seen, stderr: r.stderr };
  }, bigWav.toString('base64'));
  const quiet = native('p6rec', ['-o', 'big2.cas', 'big.wav'], { 'big.wav': bigWav });
  check(shown.seen.length >= 3 && shown.seen.every((p, i) => p >= 0 && p <= 100 && (i === 0 || p >= shown.seen[i - 1])),
        'progress is shown as it goes: ' + shown.seen.join(' '));
  check(shown.stderr === quiet.stderr, 'no progress is left in the words');
  console.log(`p6rec on ${minutes.toFixed(1)} minutes: native ${nativeBest.toFixed(0)} ms, page ${pageBest.toFixed(0)} ms` +
              ` (${(pageBest / nativeBest).toFixed(2)} times)`);
  check(pageBest < 2 * nativeBest, 'the page rescues within twice the native time');

  // What the page loads, the build's own folder aside.
  let size = 0;
  for (const name of fs.readdirSync(pageDir))
    if (!name.startsWith('.')) size += fs.statSync(path.join(pageDir, name)).size;
  console.log(`the page and what it loads: ${(size / 1048576).toFixed(2)} MiB`);
  check(size <= 2 * 1024 * 1024, 'the page is within 2 MB');

  await browser.close();
  console.log(failures === 0 ? 'all held' : failures + ' failed');
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => { console.log('FAILED: ' + (e && e.stack || e)); process.exit(1); });
