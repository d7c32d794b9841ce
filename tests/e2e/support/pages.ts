// What the pages' end-to-end tests do to the window: wait for a route or a text, type, choose, read.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { WAIT_MS, type Browser } from '../harness';

/** The page's path, such as "/app/site". */
export const pathOf = (browser: Browser) => browser.execute(() => location.pathname);

/** Waits until the interface has mounted (the page's body is no longer marked as loading). */
export async function waitForInterface(browser: Browser): Promise<void> {
	await browser.waitUntil(async () => browser.execute(() => !document.body.classList.contains('loading')), {
		timeout: WAIT_MS,
		timeoutMsg: 'the interface did not mount'
	});
}

export async function waitForPath(browser: Browser, path: string, timeout = WAIT_MS): Promise<void> {
	await browser.waitUntil(async () => (await pathOf(browser)) === path, {
		timeout,
		timeoutMsg: `the window did not reach ${path}`
	});
}

/** The texts of every element matching `selector`, as shown (CSS upper case applies). */
export const textsOf = (browser: Browser, selector: string) =>
	browser.execute((s: string) => Array.from(document.querySelectorAll<HTMLElement>(s), (e) => e.innerText.trim()), selector);

export async function waitForText(browser: Browser, selector: string, text: string | RegExp, timeout = WAIT_MS) {
	const matches = (t: string) => (typeof text === 'string' ? t === text : text.test(t));
	await browser.waitUntil(async () => (await textsOf(browser, selector)).some(matches), {
		timeout,
		timeoutMsg: `no ${selector} showed ${text}`
	});
}

export async function waitForGone(browser: Browser, selector: string, timeout = WAIT_MS) {
	await browser.waitUntil(async () => (await textsOf(browser, selector)).length === 0, {
		timeout,
		timeoutMsg: `${selector} stayed`
	});
}

/** Clicks the button (or link) whose text is `label`. */
export async function clickText(browser: Browser, label: string, selector = 'button, a'): Promise<void> {
	for (const element of await browser.$$(selector).getElements()) {
		if ((await element.getText()).trim() === label) return element.click();
	}
	throw new Error(`no ${selector} reads ${label}`);
}

/** Chooses the option shown as `text` in the select, as the user would. */
export async function choose(browser: Browser, selectSelector: string, text: string): Promise<void> {
	await browser.$(selectSelector).selectByVisibleText(text);
}

/** The options a select offers, in order. */
export const optionsOf = (browser: Browser, selectSelector: string) =>
	browser.execute(
		(s: string) => Array.from(document.querySelector<HTMLSelectElement>(s)?.options ?? [], (o) => o.text),
		selectSelector
	);

/** The site file of `siteId` in the data directory of an app whose HOME is `home`, read as JSON. */
export async function readSiteFile(home: string, siteId: string) {
	return JSON.parse(await readFile(join(home, 'data', 'desktop.kestrova', 'stores', 'webflow', `${siteId}.json`), 'utf8'));
}

/** Writes files into the data directory of an app whose HOME is `home`, under "stores/". */
export async function writeStores(home: string, files: Record<string, object>): Promise<void> {
	for (const [name, content] of Object.entries(files)) {
		const file = join(home, 'data', 'desktop.kestrova', 'stores', name);
		await mkdir(dirname(file), { recursive: true });
		await writeFile(file, JSON.stringify(content, null, 2));
	}
}

/**
 * Every text the Loader has shown since the first call in this document, in order: a recorder in the page (a
 * mutation observer) notes each one as it is rendered, so none is missed however briefly it shows or however slowly
 * the test reads. The first call records the text shown then.
 */
export const loaderTexts = (browser: Browser) =>
	browser.execute(() => {
		const page = window as unknown as { kestrovaLoaderTexts?: string[] };
		if (!page.kestrovaLoaderTexts) {
			const texts: string[] = (page.kestrovaLoaderTexts = []);
			const record = () => {
				for (const element of document.querySelectorAll<HTMLElement>('.loader p')) {
					const text = element.innerText.trim();
					if (text && texts.at(-1) !== text) texts.push(text);
				}
			};
			new MutationObserver(record).observe(document.documentElement, {
				subtree: true,
				childList: true,
				characterData: true
			});
			record();
		}
		return page.kestrovaLoaderTexts;
	});

/**
 * Collects every distinct text that the Loader shows (see `loaderTexts`) until `until` holds; `onText` is awaited
 * for each new one, as the test learns of it.
 */
export async function watchLoader(
	browser: Browser,
	until: (seen: string[]) => Promise<boolean> | boolean,
	timeout = WAIT_MS,
	onText: (text: string) => Promise<unknown> | void = () => {}
): Promise<string[]> {
	const seen: string[] = [];
	for (const start = Date.now(); ; await new Promise((done) => setTimeout(done, 50))) {
		for (const text of await loaderTexts(browser)) {
			if (seen.includes(text)) continue;
			seen.push(text);
			await onText(text);
		}
		if (await until(seen)) return seen;
		if (Date.now() - start > timeout) throw new Error(`the Loader did not end; it showed ${seen.join(' | ')}`);
	}
}

/**
 * Whether a click at the middle of the element matching `selector` reaches it (or something inside it), rather than
 * something drawn over it.
 */
export const reachable = (browser: Browser, selector: string) =>
	browser.execute((s: string) => {
		const element = document.querySelector(s);
		if (!element) return false;
		const box = element.getBoundingClientRect();
		const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
		return hit !== null && element.contains(hit);
	}, selector);

/** Fills in the sign-in form (replacing what it held) and sends it. */
export async function signIn(browser: Browser, email: string, password: string): Promise<void> {
	await browser.$('#CustomerEmail').clearValue();
	await browser.$('#CustomerPassword').clearValue();
	await browser.$('#CustomerEmail').setValue(email);
	await browser.$('#CustomerPassword').setValue(password);
	await browser.$('#customer_login [type=submit]').click();
}

/** Opens the site page of the card named `name` on the page of the sites grid shown. */
export async function openSite(browser: Browser, name: string): Promise<void> {
	await waitForText(browser, '.site-card h5', name);
	const names = await textsOf(browser, '.site-card h5');
	const cards = await browser.$$('.site-card .site-preview');
	await cards[names.indexOf(name)]!.click();
	await waitForPath(browser, '/app/site');
}
