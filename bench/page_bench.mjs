// The page in headless Chromium (software WebGL), opened from file://, with one world dropped on it
// (given to its file input): when the save link, the whole block list and the drawn 3D view came
// after the drop, and the tasks of the page's main thread that the Long Tasks API reports over that
// time (the longest, and how many took more than 250 ms). Best of RUNS runs, each in a fresh
// browser context; prints one line.
//   node bench/page_bench.mjs SITE_DIR MODULES_DIR WORLD [RUNS]
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [site, modules, world, runs = '3'] = process.argv.slice(2);
const puppeteer = createRequire(join(modules, 'noop.js'))('puppeteer-core');

async function once(browser) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.goto(pathToFileURL(join(site, 'index.html')).href, { waitUntil: 'load' });
    await page.evaluate(() => {
      const seen = { tasks: [], drop: null, link: null, list: null, drawn: null };
      window.seen = seen;
      new PerformanceObserver((entries) => {
        for (const task of entries.getEntries()) seen.tasks.push({ start: task.startTime, duration: task.duration });
      }).observe({ type: 'longtask' });
      const input = document.querySelector('#files');
      input.addEventListener('change', () => { seen.drop ??= performance.now(); }, { capture: true });
      new MutationObserver(() => {
        const now = performance.now();
        if (seen.link === null && document.querySelector('a[download$="_pc.bsp"]')) seen.link = now;
        if (seen.list === null && document.querySelector('#blocks[aria-busy="false"] li')) seen.list = now;
        if (seen.drawn === null && document.querySelector('#view-card:not([hidden]) #view[aria-busy="false"]')) seen.drawn = now;
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-busy', 'hidden'] });
    });
    await (await page.$('#files')).uploadFile(world);
    await page.waitForFunction(() => window.seen.link !== null && window.seen.list !== null && window.seen.drawn !== null,
                               { timeout: 600000, polling: 200 });
    const seen = await page.evaluate(() => window.seen);
    const tasks = seen.tasks.filter((task) => task.start + task.duration >= seen.drop && task.start <= seen.drawn);
    return {
      link: (seen.link - seen.drop) / 1000,
      list: (seen.list - seen.drop) / 1000,
      drawn: (seen.drawn - seen.drop) / 1000,
      longest: Math.max(0, ...tasks.map((task) => task.duration)),
      over: tasks.filter((task) => task.duration > 250).length,
    };
  } finally {
    await context.close();
  }
}

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--use-gl=swiftshader', '--enable-unsafe-swiftshader', '--window-size=1280,1000'],
  defaultViewport: { width: 1280, height: 1000 },
});
try {
  const results = [];
  for (let run = 0; run < Number(runs); ++run) results.push(await once(browser));
  const best = (key) => Math.min(...results.map((result) => result[key]));
  console.log(`save link ${best('link').toFixed(2)} s   block list ${best('list').toFixed(2)} s   ` +
              `3D view ${best('drawn').toFixed(2)} s   longest task ${best('longest').toFixed(0)} ms ` +
              `(<= 250; tasks over 250 ms: ${best('over')})`);
} finally {
  await browser.close();
}
