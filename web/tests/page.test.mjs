// The page in Debian's headless Chromium, opened from the disk (file://) with no flag that widens
// what such a page may do: worlds go in through the file input, the results are saved through the
// page's links and compared byte for byte with the Linux build's; a damaged file's report is in an
// element with role="alert"; an edited export put back through a row gives the program's file,
// and a damaged one its report; the 3D view draws, and lights up a block chosen from the keyboard;
// nothing is fetched from anywhere but the page's own files; a world of 4,096 blocks is offered
// for saving before its 3D view is drawn, and its block list grows in slices of its own; the
// view's worker reads an export's meshes whole. Each test opens the page afresh in a browser
// context of its own and waits for what it checks, never for a fixed time.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { boundsOfMeshes, meshesOfGlb } from '../page/glb_meshes.mjs';
import { copyOfWorlds, decodePng, prepareWorlds, reportsOf, runNative, web, worldsDir } from './common.mjs';

const puppeteer = createRequire(join(process.env.BSPCONVERT_TEST_MODULES, 'noop.js'))('puppeteer-core');
const site = join(web, 'site');

prepareWorlds();
// Converted and exported: plain, container, adversarial, a name in mixed case, a world of six
// chunks.
const good = ['sample.bsp', 'realistic_container.bsp', 'adversarial3.bsp', 'Mixed Case.BSP', 'large.bsp'];
// Refused: a container whose deflate stream is corrupt, and a world whose entry table lies before a
// PS2 block.
const refused = ['bad_stream.bsp', 'adversarial2.bsp'];

let browser;
let session;
const scratch = [];

before(async () => {
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    // Root needs --no-sandbox; WebGL without a GPU needs SwiftShader. Nothing about file:// pages.
    args: ['--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader', '--window-size=1280,1000'],
    defaultViewport: { width: 1280, height: 1000 },
  });
  // The browser's own session, which sets where each context's downloads go and tells when one ends.
  session = await browser.target().createCDPSession();
});

after(async () => {
  await browser?.close();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
});

function scratchDir(label) {
  const dir = mkdtempSync(join(tmpdir(), `bspconvert-${label}-`));
  scratch.push(dir);
  return dir;
}

// Runs `check` on the page freshly opened from file:// in a browser context of its own, whose
// downloads go to a folder of its own; then holds that the page fetched nothing but its own files
// and reported no error (but those that `expected` matches). `search` is the address's query (the
// page's '?threads=N').
async function withPage(check, search = '', expected = null) {
  const context = await browser.createBrowserContext();
  const downloads = scratchDir('downloads');
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads,
                                                      browserContextId: context.id, eventsEnabled: true });
  const requests = [];
  const problems = [];
  try {
    const page = await context.newPage();
    page.on('request', (request) => requests.push(request.url()));
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });
    await page.goto(pathToFileURL(join(site, 'index.html')).href + search, { waitUntil: 'load' });
    await check(page, downloads);
    assert.deepEqual(requests.filter((url) => !/^(file|blob|data):/.test(url)), [], 'fetched from elsewhere');
    assert.deepEqual(problems.filter((problem) => !expected?.test(problem)), []);
  } finally {
    await context.close();
  }
}

// How many of the page's workers run one script, when more than one does (the compression
// workers, started from the conversions' script; the 3D view's worker has a script of its own):
// waited for until it is `expected` (workers that have ended leave the list a little later), for
// at most 5 s.
async function compressionWorkers(page, expected) {
  const pool = () => {
    const byScript = new Map();
    for (const worker of page.workers()) byScript.set(worker.url(), [...(byScript.get(worker.url()) ?? []), worker]);
    return [...byScript.values()].filter((workers) => workers.length > 1).flat();
  };
  for (const deadline = Date.now() + 5000; pool().length !== expected && Date.now() < deadline;)
    await new Promise((resolve) => setTimeout(resolve, 50));
  return pool();
}

// Clicks `link` and gives the bytes of the file it saves, once the browser says the download of
// `name` has completed.
async function download(link, downloads, name) {
  let guid = null;
  let begin;
  let progress;
  const completed = new Promise((resolve, reject) => {
    begin = (event) => {
      if (event.suggestedFilename === name) guid = event.guid;
    };
    progress = (event) => {
      if (event.guid !== guid) return;
      if (event.state === 'completed') resolve();
      else if (event.state === 'canceled') reject(new Error(`the download of ${name} was cancelled`));
    };
    session.on('Browser.downloadWillBegin', begin);
    session.on('Browser.downloadProgress', progress);
  });
  try {
    await link.click();
    await completed;
  } finally {
    session.off('Browser.downloadWillBegin', begin);
    session.off('Browser.downloadProgress', progress);
  }
  return readFileSync(join(downloads, name));
}

// Waits until the list has rows (the files given are added together) and every one is done or
// failed.
async function settledRows(page) {
  await page.waitForFunction(() => {
    const rows = document.querySelectorAll('.row');
    return rows.length > 0 && [...rows].every((row) => row.dataset.state === 'done' || row.dataset.state === 'failed');
  }, { timeout: 180000 });
}

// The colour that the page's style gives the element that `selector` picks inside `handle`.
async function colourOf(handle, selector) {
  return handle.$eval(selector, (node) => getComputedStyle(node).color);
}

// One of the style's colours (a custom property such as --bad) as a computed colour reads.
async function themeColour(page, property) {
  return page.evaluate((name) => {
    const probe = document.createElement('span');
    probe.style.color = `var(${name})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, property);
}

// A screenshot of `element` once it holds still: the same as the next one. The 3D view's canvas is
// drawn by a worker, and a screenshot may catch it between two of its frames.
async function stillScreenshot(element) {
  const deadline = Date.now() + 60000;
  for (let shot = Buffer.from(await element.screenshot({ type: 'png' })); ;) {
    const next = Buffer.from(await element.screenshot({ type: 'png' }));
    if (next.equals(shot)) return shot;
    assert.ok(Date.now() < deadline, 'the element never held still');
    shot = next;
  }
}

// The share of the pixels of a screenshot (`element`'s, once it holds still, or a PNG's) that
// `pick` picks.
async function shareOfPixels(element, pick) {
  const png = Buffer.isBuffer(element) ? element : await stillScreenshot(element);
  const { width, height, channels, pixels } = decodePng(png);
  let count = 0;
  for (let at = 0; at < width * height * channels; at += channels) if (pick(pixels[at], pixels[at + 1], pixels[at + 2])) count++;
  return count / (width * height);
}

// Waits until the 3D view's canvas has more than `share` of its pixels drawn ('drawn': not the
// background) or lit up ('lit'), by the tests' colour rules below, as a screenshot of it shows (the
// canvas is drawn by the view's worker, so only what the page shows can tell).
async function canvasShows(page, kind, share) {
  const canvas = await page.$('#view');
  const pick = kind === 'drawn' ? (r, g, b) => !background(r, g, b) : lit;
  const deadline = Date.now() + 60000;
  let seen = 0;
  while ((seen = await shareOfPixels(canvas, pick)) <= share) {
    assert.ok(Date.now() < deadline, `the view shows only ${(seen * 100).toFixed(2)} % of its pixels ${kind}`);
  }
}

// Waits until the block list is whole: the page marks it busy (aria-busy) while it grows.
async function blockListWhole(page) {
  await page.waitForFunction(() => document.querySelector('#blocks').getAttribute('aria-busy') === 'false', { timeout: 60000 });
}

const background = (r, g, b) => Math.abs(r - 0x1b) < 6 && Math.abs(g - 0x22) < 6 && Math.abs(b - 0x33) < 6;
// The highlight is the one colour whose red is far above its blue.
const lit = (r, g, b) => r > 2 * b + 40 && g > b + 40;

describe('the page, opened from file://', () => {
  test('is one classic script and its style, well under 2 MB, and says that files stay on the computer', async () => {
    const files = readdirSync(site).sort();
    assert.deepEqual(files, ['bspconvert-site.js', 'index.html', 'style.css']);
    const total = files.reduce((sum, file) => sum + statSync(join(site, file)).size, 0);
    assert.ok(total <= 2 * 1000 * 1000, `the site is ${total} bytes`);
    const html = readFileSync(join(site, 'index.html'), 'utf8');
    assert.doesNotMatch(html, /type="module"|https?:/);
    await withPage(async (page) => {
      assert.match(await page.$eval('#privacy', (node) => node.textContent), /never leave this computer/);
      assert.equal(await page.$eval('#version', (node) => node.textContent), `version ${JSON.parse(
        readFileSync(join(web, 'package', 'package.json'), 'utf8')).version}`);
    });
  });

  test('reaches its file pickers from the keyboard', async () => {
    await withPage(async (page) => {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'folder');
    });
  });

  test('converts worlds given through the file input; the saved files are the program\'s', async () => {
    const worlds = copyOfWorlds('page');
    scratch.push(worlds);
    await withPage(async (page, downloads) => {
      const input = await page.$('#files');
      await input.uploadFile(...[...good, ...refused].map((name) => join(worlds, name)));
      await settledRows(page);
      const rows = await page.$$eval('.row', (nodes) => nodes.map((node) => ({
        name: node.querySelector('.name').firstChild.textContent,
        state: node.dataset.state,
        links: [...node.querySelectorAll('a[download]')].map((link) => link.getAttribute('download')),
        summary: node.querySelector('.summary')?.textContent ?? '',
        notes: node.querySelector('.warnings summary')?.textContent ?? null,
        alert: node.querySelector('[role="alert"]')?.textContent ?? null,
      })));
      assert.deepEqual(rows.map((row) => row.name), [...good, ...refused]);

      for (const [index, name] of good.entries()) {
        const row = rows[index];
        assert.equal(row.state, 'done', `${name}: ${row.alert}`);
        assert.equal(row.alert, null);
        const converted = runNative(['--no-wait', name], worlds);
        assert.equal(converted.status, 0);
        const outputName = /File saved as: (.*)\r\n/.exec(converted.stdout)[1];
        const exported = runNative(['--gltf', name], worlds);
        const glbName = /^(.*): \d+ meshes/.exec(exported.stdout)[1];
        assert.deepEqual(row.links, [outputName, glbName]);
        const info = JSON.parse(runNative(['--info', '--json', name], worlds).stdout)[0];
        assert.match(row.summary, new RegExp(`${info.ps2Blocks + info.pcBlocks} blocks? \\(${info.ps2Blocks} PS2, ${info.pcBlocks} PC\\)`));
        assert.match(row.summary, new RegExp(`${info.triangles.toLocaleString('en')} triangles?, ${reportsOf(converted.stderr).length} warnings?`));
        // The warnings and the blocks left out of the glTF, listed under "notes".
        const notes = reportsOf(converted.stderr).length + reportsOf(exported.stderr).length;
        assert.equal(row.notes, notes === 0 ? null : `${notes} note${notes === 1 ? '' : 's'}`);
        // Saved through the page's own links.
        for (const [linkIndex, file] of [outputName, glbName].entries()) {
          const link = (await (await page.$$('.row'))[index].$$('a[download]'))[linkIndex];
          const bytes = await download(link, downloads, file);
          assert.ok(bytes.equals(readFileSync(join(worlds, file))), `${file} differs from the program's`);
        }
      }

      for (const [index, name] of refused.entries()) {
        const nativeRun = runNative(['--no-wait', name], worlds);
        assert.equal(nativeRun.status, 1);
        const [report] = reportsOf(nativeRun.stderr);
        const row = rows[good.length + index];
        assert.equal(row.state, 'failed');
        assert.equal(row.alert, `${report.kind}: ${report.message}`);
        assert.ok(!row.links.some((file) => file.endsWith('_pc.bsp')), 'nothing to save for a world that failed');
      }
    });
  });

  test('compresses on 1, 2, 3 and 8 workers (index.html?threads=N) to the program\'s bytes', async () => {
    const worlds = copyOfWorlds('page-workers');
    scratch.push(worlds);
    // Six chunks and four: each spread over the workers.
    const names = ['large.bsp', 'many_blocks.bsp'];
    const saved = names.map((name) => {
      const converted = runNative(['--no-wait', '--threads', '1', name], worlds);
      assert.equal(converted.status, 0);
      return /File saved as: (.*)\r\n/.exec(converted.stdout)[1];
    });
    for (const threads of [1, 2, 3, 8]) {
      await withPage(async (page, downloads) => {
        await (await page.$('#files')).uploadFile(...names.map((name) => join(worlds, name)));
        await settledRows(page);
        const rows = await page.$$('.row');
        for (const [index, file] of saved.entries()) {
          assert.equal(await rows[index].evaluate((node) => node.dataset.state), 'done', `${names[index]}, ${threads} workers`);
          const [link] = await rows[index].$$('a[download]');
          const bytes = await download(link, downloads, file);
          assert.ok(bytes.equals(readFileSync(join(worlds, file))), `${file} on ${threads} workers differs from the program's`);
        }
        // The two worlds were converted at once on one pool: `threads` workers of the conversions'
        // script (none for one) are left, kept for the next world, once the conversions' own
        // workers have ended.
        assert.equal((await compressionWorkers(page, threads === 1 ? 0 : threads)).length, threads === 1 ? 0 : threads,
                     `the page's compression workers with ${threads} asked for`);
      }, `?threads=${threads}`);
    }
  });

  test('a compression worker that stops never leaves a conversion waiting, and the next world gets a new one', async () => {
    const worlds = copyOfWorlds('page-stopped');
    scratch.push(worlds);
    copyFileSync(join(worlds, 'large.bsp'), join(worlds, 'again.bsp'));
    const saved = {};
    for (const name of ['large.bsp', 'again.bsp']) {
      const converted = runNative(['--no-wait', '--threads', '1', name], worlds);
      assert.equal(converted.status, 0);
      saved[name] = /File saved as: (.*)\r\n/.exec(converted.stdout)[1];
    }
    await withPage(async (page, downloads) => {
      // A first world starts the pool of two.
      await (await page.$('#files')).uploadFile(join(worlds, 'sample.bsp'));
      await settledRows(page);
      const [first] = await compressionWorkers(page, 2);
      // One of them stops (an error thrown out of it) as the next world is converted: the
      // conversion either fails saying so or, had it not reached that worker yet, goes on without it.
      await (await page.$('#files')).uploadFile(join(worlds, 'large.bsp'));
      await first.evaluate(() => setTimeout(() => {
        throw new Error('stopped by the test');
      }));
      await settledRows(page);
      const rows = await page.$$('.row');
      if (await rows[1].evaluate((node) => node.dataset.state) === 'failed') {
        assert.match(await rows[1].$eval('.alert', (node) => node.textContent), /a compression worker stopped/);
      } else {
        const [link] = await rows[1].$$('a[download]');
        assert.ok((await download(link, downloads, saved['large.bsp'])).equals(readFileSync(join(worlds, saved['large.bsp']))));
      }
      // The next world is compressed on the pool made whole again, to the program's bytes.
      await (await page.$('#files')).uploadFile(join(worlds, 'again.bsp'));
      await settledRows(page);
      const [, , third] = await page.$$('.row');
      assert.equal(await third.evaluate((node) => node.dataset.state), 'done');
      const [link] = await third.$$('a[download]');
      assert.ok((await download(link, downloads, saved['again.bsp'])).equals(readFileSync(join(worlds, saved['again.bsp']))));
      assert.equal((await compressionWorkers(page, 2)).length, 2);
    }, '?threads=2', /stopped by the test/);
  });

  test('takes from a folder the files the program takes from it, and only those directly in it', async () => {
    // A copy of the sample under names of each kind, and one in a folder inside.
    const root = scratchDir('folder');
    const folder = join(root, 'maps');
    mkdirSync(join(folder, 'inner'), { recursive: true });
    const names = ['b.BSP', 'a.bsp', 'Ünïcode Level.bSp', 'a_pc.bsp', 'LEVEL_PC.BSP', 'notes.txt', 'c.bsp.bak', 'level.bspx'];
    const sample = join(worldsDir, 'sample.bsp');
    for (const name of names) copyFileSync(sample, join(folder, name));
    copyFileSync(sample, join(folder, 'inner', 'd.bsp'));
    const listed = runNative(['--info', '--json', folder], root);
    assert.equal(listed.status, 0, listed.stderr);
    const taken = JSON.parse(listed.stdout).map((world) => basename(world.file)).sort();
    assert.ok(taken.length > 0 && taken.length < names.length, `the program takes ${taken.join(', ')}`);

    await withPage(async (page) => {
      // The folder picker is given the folder: the browser lists every file under it.
      await (await page.$('#folder')).uploadFile(folder);
      await settledRows(page);
      const rows = await page.$$eval('.row', (nodes) => nodes.map((node) => ({
        name: node.querySelector('.name').firstChild.textContent, state: node.dataset.state })));
      assert.deepEqual(rows.map((row) => row.name).sort(), taken);
      assert.ok(rows.every((row) => row.state === 'done'), JSON.stringify(rows));
    });
  });

  test('puts an edited glTF back into a converted row, picked or dropped on it', async () => {
    const worlds = copyOfWorlds('import');
    scratch.push(worlds);
    // The program's export of the sample with its first block emptied (its node's mesh taken away,
    // so that the blocks behind it move), and the export cut short; what the program makes of each.
    assert.equal(runNative(['--gltf', 'sample.bsp'], worlds).status, 0);
    const glb = readFileSync(join(worlds, 'sample.glb'));
    const jsonLength = glb.readUInt32LE(12);
    const gltf = JSON.parse(glb.subarray(20, 20 + jsonLength).toString('utf8'));
    delete gltf.nodes[0].mesh;
    let json = JSON.stringify(gltf);
    while (json.length % 4 !== 0) json += ' ';
    const bin = glb.subarray(20 + jsonLength);
    const header = Buffer.alloc(20);
    header.writeUInt32LE(0x46546c67, 0);
    header.writeUInt32LE(2, 4);
    header.writeUInt32LE(20 + json.length + bin.length, 8);
    header.writeUInt32LE(json.length, 12);
    header.writeUInt32LE(0x4e4f534a, 16);
    writeFileSync(join(worlds, 'sample.glb'), Buffer.concat([header, Buffer.from(json, 'utf8'), bin]));
    writeFileSync(join(worlds, 'damaged.glb'), glb.subarray(0, glb.length >> 1));
    const plainInfo = JSON.parse(runNative(['--info', '--json', 'sample.bsp'], worlds).stdout)[0];
    const putBack = runNative(['--no-wait', '--import-gltf', 'sample.glb', 'sample.bsp'], worlds);
    assert.equal(putBack.status, 0, putBack.stderr);
    const replaced = [...putBack.stdout.matchAll(/Replaced block of slot/g)].length;
    const edited = readFileSync(join(worlds, 'sample_pc.bsp'));
    const editedInfo = JSON.parse(runNative(['--info', '--json', 'sample_pc.bsp'], worlds).stdout)[0];
    const refused = runNative(['--no-wait', '--import-gltf', 'damaged.glb', 'sample.bsp'], worlds);
    assert.equal(refused.status, 1);
    const [report] = reportsOf(refused.stderr);
    assert.equal(report.kind, 'invalid glTF file');

    await withPage(async (page, downloads) => {
      await (await page.$('#files')).uploadFile(join(worlds, 'sample.bsp'), join(worlds, 'realistic.bsp'));
      await settledRows(page);
      const [row, other] = await page.$$('.row');
      // The other world in the view first, so that the view is seen to change.
      await (await other.$('button')).click();
      await page.waitForFunction(() => document.querySelector('#view-name').textContent === 'realistic.bsp');
      const edit = () => row.evaluate((node) => node.dataset.edit ?? null);
      assert.equal(await edit(), null);

      // Picked through the row's button.
      const buttons = await row.$$('button');
      const labels = await Promise.all(buttons.map((button) => button.evaluate((node) => node.textContent)));
      assert.ok(labels.includes('Put an edited glTF back…'), labels.join(', '));
      const button = buttons[labels.indexOf('Put an edited glTF back…')];
      const [chooser] = await Promise.all([page.waitForFileChooser(), button.click()]);
      await chooser.accept([join(worlds, 'sample.glb')]);
      await page.waitForFunction((node) => ['done', 'failed'].includes(node.dataset.edit), { timeout: 120000 }, row);
      assert.equal(await edit(), 'done', await row.evaluate((node) => node.querySelector('.edit').textContent));
      assert.equal(await row.$eval('.edit .status', (node) => node.textContent),
                   `sample.glb put back: ${replaced} block${replaced === 1 ? '' : 's'} replaced`);
      assert.equal(await colourOf(row, '.edit .status'), await themeColour(page, '--ok'));
      const link = await row.$('.edit a[download]');
      assert.equal(await link.evaluate((node) => node.getAttribute('download')), 'sample_pc.bsp');
      assert.ok((await download(link, downloads, 'sample_pc.bsp')).equals(edited), 'the edited world is not the program\'s');
      // The view shows the edited world: its blocks at their offsets in the converted world.
      await page.waitForFunction(() => document.querySelector('#view-name').textContent === 'sample.bsp');
      await blockListWhole(page);
      const offsets = await page.$$eval('#blocks .offset', (nodes) => nodes.map((node) => node.textContent));
      assert.deepEqual(offsets, editedInfo.blocks.map((block) => `0x${block.offset.toString(16).toUpperCase()}`));
      const blockTexts = await page.$$eval('#blocks button', (nodes) => nodes.map((node) => node.textContent));
      assert.match(blockTexts[0], /: 0 vertices, 0 triangles$/);
      // Not the plain conversion's layout: the emptied block is shorter, the blocks behind it moved.
      assert.equal(runNative(['--no-wait', 'sample.bsp', '-o', 'plain_pc.bsp'], worlds).status, 0);
      const plainConverted = JSON.parse(runNative(['--info', '--json', 'plain_pc.bsp'], worlds).stdout)[0];
      assert.notDeepEqual(editedInfo.blocks.map((block) => block.offset), plainConverted.blocks.map((block) => block.offset));
      assert.equal(editedInfo.blocks[0].triangles, 0);
      assert.notEqual(plainInfo.blocks[0].triangles, 0);

      // Dropped on the row: a damaged .glb gets the program's report, and no row of its own.
      const damaged = readFileSync(join(worlds, 'damaged.glb')).toString('base64');
      await row.evaluate((node, base64) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'damaged.glb'));
        node.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, damaged);
      await page.waitForFunction((node) => node.dataset.edit === 'failed', { timeout: 120000 }, row);
      assert.equal(await row.$eval('.edit [role="alert"]', (node) => node.textContent), `${report.kind}: ${report.message}`);
      // Its line in the failure colour, as the report under it, not in the success green.
      assert.equal(await row.$eval('.edit .status', (node) => node.textContent), 'damaged.glb not put back');
      assert.equal(await colourOf(row, '.edit .status'), await themeColour(page, '--bad'));
      assert.notEqual(await themeColour(page, '--bad'), await themeColour(page, '--ok'));
      assert.equal(await row.evaluate((node) => node.dataset.state), 'done');
      assert.equal((await page.$$('.row')).length, 2);
    });
  });

  test('draws the chosen world in the 3D view and lights up a block chosen with the keyboard', async () => {
    const worlds = copyOfWorlds('view');
    scratch.push(worlds);
    await withPage(async (page) => {
      await (await page.$('#files')).uploadFile(join(worlds, 'sample.bsp'), join(worlds, 'realistic.bsp'));
      await settledRows(page);
      const rows = await page.$$('.row');
      await (await rows[1].$('button')).click();  // Show in 3D: the other world first
      await page.waitForFunction(() => document.querySelector('#view-name').textContent === 'realistic.bsp');
      await (await rows[0].$('button')).click();  // then the sample world
      await page.waitForFunction(() => document.querySelector('#view-name').textContent === 'sample.bsp');
      const canvas = await page.$('#view');
      await canvasShows(page, 'drawn', 0.02);
      const drawn = await shareOfPixels(canvas, (r, g, b) => !background(r, g, b));
      assert.ok(drawn > 0.02, `only ${(drawn * 100).toFixed(2)} % of the canvas is drawn`);

      const info = JSON.parse(runNative(['--info', '--json', 'sample.bsp'], worlds).stdout)[0];
      await blockListWhole(page);
      const buttons = await page.$$('#blocks button');
      assert.equal(buttons.length, info.blocks.length);
      // The block with the most triangles is chosen.
      const before = await shareOfPixels(canvas, lit);
      const largest = info.blocks.reduce((best, block, i) => ((block.triangles ?? 0) > (info.blocks[best].triangles ?? 0) ? i : best), 0);
      await buttons[largest].focus();
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate((node) => node.getAttribute('aria-pressed'), buttons[largest]), 'true');
      await canvasShows(page, 'lit', 0.002);
      const after = await shareOfPixels(canvas, lit);
      assert.ok(before < 0.0005 && after > 0.002, `the chosen block is not lit up (${before} before, ${after} after)`);

      // The view's controls live in its worker: a drag on the canvas, and then the wheel, reach
      // them and turn and zoom the view; Reset the view brings back the first look. The canvas's
      // focus outline, which comes and goes with the clicks, is kept out of the screenshots.
      await page.addStyleTag({ content: '#view:focus, #view:focus-visible { outline: none !important; }' });
      // What the view shows once it holds still and is drawn (not a canvas cleared meanwhile).
      const stillView = async () => {
        const deadline = Date.now() + 60000;
        let shot;
        while (await shareOfPixels(shot = await stillScreenshot(canvas), (r, g, b) => !background(r, g, b)) <= 0.02) {
          assert.ok(Date.now() < deadline, 'the view is not drawn');
        }
        return shot;
      };
      const viewBecomes = async (wanted, what) => {
        const deadline = Date.now() + 60000;
        let shot;
        while (!wanted(shot = await stillView())) assert.ok(Date.now() < deadline, what);
        return shot;
      };
      // The views seen while nothing moves: the canvas's placeholder may show an earlier frame of
      // the worker's now and then, so a view counts as new only when none of these is it.
      const seen = [];
      for (let look = 0; look < 8; look++) seen.push(await stillView());
      const isNew = (shot) => !seen.some((old) => old.equals(shot));
      // The first look: the view seen most often.
      const timesSeen = (shot) => seen.filter((old) => old.equals(shot)).length;
      const firstLook = seen.reduce((most, shot) => (timesSeen(shot) > timesSeen(most) ? shot : most));
      const box = await canvas.boundingBox();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + box.width / 4, y + box.height / 8, { steps: 4 });
      await page.mouse.up();
      seen.push(await viewBecomes(isNew, 'a drag did not turn the view'));
      await page.mouse.wheel({ deltaY: -400 });
      await viewBecomes(isNew, 'the wheel did not zoom the view');
      await page.click('#reset-view');
      await viewBecomes((shot) => shot.equals(firstLook), 'Reset the view did not bring back the first look');
    });
  });

  test('offers a world of 4,096 blocks before its 3D view is drawn, its block list grown in slices of its own', async () => {
    const info = JSON.parse(runNative(['--info', '--json', 'many_blocks.bsp'], worldsDir).stdout)[0];
    assert.equal(info.blocks.length, 4096);
    const sampleInfo = JSON.parse(runNative(['--info', '--json', 'sample.bsp'], worldsDir).stdout)[0];
    const offsetsOf = (world) => world.blocks.map((block) => `0x${block.offset.toString(16).toUpperCase()}`);
    // The page builds the list in slices, each in a task of its own, that mark themselves with User
    // Timing and the rows they added; a slice holds at most this many rows. How long the tasks take
    // is measured by the page's benchmark (bench/page_bench.mjs), not here.
    const sliceName = 'bspconvert block list slice';
    const sliceRows = 256;

    await withPage(async (page) => {
      await page.evaluate(() => {
        const seen = { link: null, list: null, drawn: null };
        window.seen = seen;
        // When each result first shows: the converted world's link, the first row of the block
        // list, and the 3D view no longer busy with the world's geometry.
        new MutationObserver(() => {
          const now = performance.now();
          if (seen.link === null && document.querySelector('a[download$="_pc.bsp"]')) seen.link = now;
          if (seen.list === null && document.querySelector('#blocks li')) seen.list = now;
          if (seen.drawn === null && document.querySelector('#view[aria-busy="false"]')) seen.drawn = now;
        }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-busy'] });
      });
      await (await page.$('#files')).uploadFile(join(worldsDir, 'many_blocks.bsp'));
      await settledRows(page);
      await page.waitForFunction(() => window.seen.drawn !== null, { timeout: 120000 });
      await blockListWhole(page);
      assert.equal(await page.$eval('.row', (node) => node.dataset.state), 'done');
      assert.equal(await page.$eval('#view-name', (node) => node.textContent), 'many_blocks.bsp');
      assert.deepEqual(await page.$$eval('#blocks .offset', (nodes) => nodes.map((node) => node.textContent)), offsetsOf(info));

      const { seen, slices } = await page.evaluate((name) => ({
        seen: window.seen,
        slices: performance.getEntriesByName(name, 'measure').map((slice) => ({ rows: slice.detail.rows })),
      }), sliceName);
      assert.ok(seen.link !== null && seen.list !== null, JSON.stringify(seen));
      assert.ok(seen.link < seen.drawn, `the save link came ${(seen.link - seen.drawn).toFixed(0)} ms after the view was drawn`);
      assert.ok(seen.list < seen.drawn, `the block list began ${(seen.list - seen.drawn).toFixed(0)} ms after the view was drawn`);
      // The 4,096 rows came in slices of at most sliceRows rows each, every row once.
      assert.ok(slices.length >= 4096 / sliceRows, `the list was built in ${slices.length} slices`);
      assert.ok(slices.every(({ rows }) => rows >= 1 && rows <= sliceRows), JSON.stringify(slices.map(({ rows }) => rows)));
      assert.equal(slices.reduce((sum, { rows }) => sum + rows, 0), 4096);

      // Another world added and shown while the large list is begun again: the list is the later
      // world's alone, nothing of the earlier one's slices added after it.
      await (await page.$('#files')).uploadFile(join(worldsDir, 'sample.bsp'));
      await settledRows(page);
      await page.evaluate(() => {
        const [large, sample] = [...document.querySelectorAll('.row')].map((row) =>
          [...row.querySelectorAll('button')].find((button) => button.textContent === 'Show in 3D'));
        large.click();
        sample.click();
      });
      await blockListWhole(page);
      // A few frames, in which a slice of the earlier list, had it gone on, would have run.
      await page.evaluate(() => new Promise((resolve) => {
        let frames = 0;
        const next = () => (++frames === 5 ? resolve() : requestAnimationFrame(next));
        requestAnimationFrame(next);
      }));
      assert.equal(await page.$eval('#view-name', (node) => node.textContent), 'sample.bsp');
      assert.deepEqual(await page.$$eval('#blocks .offset', (nodes) => nodes.map((node) => node.textContent)), offsetsOf(sampleInfo));
    });
  });

  test('the view\'s worker reads every mesh of an export, in order, and the bounds of them all', () => {
    const worlds = scratchDir('meshes');
    copyFileSync(join(worldsDir, 'many_blocks.bsp'), join(worlds, 'many_blocks.bsp'));
    assert.equal(runNative(['--gltf', 'many_blocks.bsp'], worlds).status, 0);
    const glb = new Uint8Array(readFileSync(join(worlds, 'many_blocks.glb')));
    const jsonLength = Buffer.from(glb.buffer, glb.byteOffset).readUInt32LE(12);
    const gltf = JSON.parse(Buffer.from(glb.subarray(20, 20 + jsonLength)).toString('utf8'));
    const binStart = 20 + jsonLength + 8;
    // What the export holds, read here on its own: each mesh's positions and joined indices.
    const read = (index, Type) => {
      const { bufferView, byteOffset = 0, count, type } = gltf.accessors[index];
      const from = binStart + (gltf.bufferViews[bufferView].byteOffset ?? 0) + byteOffset;
      const width = type === 'VEC3' ? 3 : 1;
      // Indices may be of 16 bits; the view takes them all as 32.
      if (gltf.accessors[index].componentType === 5123) return Uint32Array.from(new Uint16Array(glb.slice(from, from + count * 2).buffer));
      return new Type(glb.slice(from, from + count * width * Type.BYTES_PER_ELEMENT).buffer);
    };
    const expected = gltf.meshes.map((mesh) => ({
      name: mesh.name,
      positions: read(mesh.primitives[0].attributes.POSITION, Float32Array),
      indices: Uint32Array.from(mesh.primitives.flatMap((primitive) => [...read(primitive.indices, Uint32Array)])),
    }));
    assert.ok(expected.length > 1000, `the export has ${expected.length} meshes`);

    // Every mesh once, in the export's order, as the export has it.
    const meshes = meshesOfGlb(glb);
    assert.deepEqual(meshes.map((mesh) => mesh.name), expected.map((mesh) => mesh.name));
    for (const [index, mesh] of meshes.entries()) {
      assert.deepEqual(mesh.positions, expected[index].positions, `the positions of ${mesh.name}`);
      assert.deepEqual(mesh.indices, expected[index].indices, `the indices of ${mesh.name}`);
    }
    // The bounds of every position, as the export's accessors give each mesh's.
    const min = [0, 1, 2].map((axis) => Math.min(...gltf.meshes.map((mesh) => gltf.accessors[mesh.primitives[0].attributes.POSITION].min[axis])));
    const max = [0, 1, 2].map((axis) => Math.max(...gltf.meshes.map((mesh) => gltf.accessors[mesh.primitives[0].attributes.POSITION].max[axis])));
    assert.deepEqual(boundsOfMeshes(meshes), { min, max });
    assert.equal(boundsOfMeshes([]), null);
  });
});
