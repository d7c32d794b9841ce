// The shared components in the real webview: the fixtures script (fixtures/components.ts, built here with the
// project's Svelte set-up) is run in the application's window and mounts one component at a time over the page.
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import { promisify } from 'node:util';
import { build, type Rolldown } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { overreach, sideMargins } from './support/looks';
import { waitForInterface } from './support/pages';

const run = promisify(execFile);

type Fixtures = typeof import('./fixtures/components');

/** The colour of one pixel of a picture file, read with ImageMagick. */
async function pixelAt(file: string, x: number, y: number): Promise<number[]> {
	const { stdout } = await run('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'], { encoding: 'buffer' });
	return Array.from(stdout.subarray(0, 3));
}

declare global {
	interface Window {
		KestrovaFixtures?: Fixtures;
		fixtureEvents?: string[];
	}
}

// The components' style sheets come out as one file, as in the application's build; the script adds it to the page.
async function buildFixtures(): Promise<string> {
	const output = await build({
		configFile: false,
		root: resolve('.'),
		logLevel: 'warn',
		plugins: [svelte()],
		resolve: { alias: { $components: resolve('web/components') } },
		build: {
			write: false,
			minify: false,
			lib: { entry: resolve('tests/e2e/fixtures/components.ts'), formats: ['iife'], name: 'KestrovaFixtures' }
		}
	});
	const bundles = (Array.isArray(output) ? output : [output]) as Rolldown.RolldownOutput[];
	const files = bundles.flatMap((bundle) => bundle.output);
	const script = files.find((file) => file.type === 'chunk');
	const sheets = files.filter((file) => file.type === 'asset' && file.fileName.endsWith('.css'));
	if (!script || script.type !== 'chunk' || sheets.length === 0) throw new Error('the fixtures did not build');
	const css = sheets.map((sheet) => (sheet.type === 'asset' ? String(sheet.source) : '')).join('\n');
	return [
		`const style = document.createElement('style');`,
		`style.textContent = ${JSON.stringify(css)};`,
		`document.head.append(style);`,
		script.code,
		`window.KestrovaFixtures = KestrovaFixtures;`
	].join('\n');
}

describe('the shared components', () => {
	let app: App;
	let fixtures: string;

	beforeAll(async () => {
		[fixtures, app] = await Promise.all([buildFixtures(), launchApp()]);
		await waitForInterface(app.browser);
	});

	afterAll(async () => {
		if (!app) return;
		// End the application before its folder goes: it writes to its caches until it exits.
		await app.browser
			.execute(() => {
				void window.__KESTROVA__!.invoke('plugin:window|close', { label: 'main' });
			})
			.catch(() => {});
		await app.exitStatus().catch(() => {});
		await app.stop();
	});

	// Runs the fixtures script once per document.
	async function load() {
		const present = await app.browser.execute(() => window.KestrovaFixtures !== undefined);
		if (!present) await app.browser.execute(fixtures);
	}

	// Arguments reach the page as JSON, where undefined becomes null: say apart "no value" and null.
	async function showSwitch(initial: boolean | null | undefined) {
		await load();
		await app.browser.execute(
			(given: boolean, initial: boolean | null) => {
				window.fixtureEvents = [];
				const props = given ? { initial, events: window.fixtureEvents } : { events: window.fixtureEvents };
				window.KestrovaFixtures!.show('SwitchProbe', props);
			},
			initial !== undefined,
			initial ?? null
		);
	}

	const switchState = () =>
		app.browser.execute(() => ({
			checked: document.querySelector('#stage [role="switch"]')?.getAttribute('aria-checked'),
			bound: document.querySelector('#stage output')?.textContent,
			events: [...window.fixtureEvents!]
		}));

	it('the root layout brings the design tokens and the global sheet', async () => {
		const look = await app.browser.execute(() => {
			const root = getComputedStyle(document.documentElement);
			const body = getComputedStyle(document.body);
			return {
				accent: root.getPropertyValue('--main-color').trim(),
				background: body.backgroundColor,
				font: body.fontFamily,
				margin: body.margin
			};
		});
		expect(look).toEqual({
			accent: '#ff6d2f',
			background: 'rgb(253, 252, 244)',
			font: expect.stringMatching(/^"?Satoshi"?, sans-serif$/),
			margin: '0px'
		});
	});

	it.each([
		{ initial: undefined, checked: 'true', bound: 'true' },
		{ initial: null, checked: 'true', bound: 'true' },
		{ initial: true, checked: 'true', bound: 'true' },
		{ initial: false, checked: 'false', bound: 'false' }
	])('a switch created with $initial shows $checked and tells a bound parent $bound', async (row) => {
		await showSwitch(row.initial);
		const state = await switchState();
		expect(state).toEqual({ checked: row.checked, bound: row.bound, events: [] });
	});

	it('a click flips the switch and reports the new value, and reaches neither the card nor the form', async () => {
		await showSwitch(undefined);
		const button = await app.browser.$('#stage [role="switch"]');

		await button.click();
		expect(await switchState()).toEqual({ checked: 'false', bound: 'false', events: ['new value false'] });

		await button.click();
		expect(await switchState()).toEqual({
			checked: 'true',
			bound: 'true',
			events: ['new value false', 'new value true']
		});
	});

	it('a switch shows a value its parent changes', async () => {
		await showSwitch(true);
		await app.browser.execute(() => window.KestrovaFixtures!.call('set', false));
		expect(await switchState()).toEqual({ checked: 'false', bound: 'false', events: [] });

		// The next click starts from what is shown.
		await (await app.browser.$('#stage [role="switch"]')).click();
		expect(await switchState()).toEqual({ checked: 'true', bound: 'true', events: ['new value true'] });
	});

	it('the loader shows its message in capitals under an undistorted loading image', async () => {
		await load();
		await app.browser.execute(() => window.KestrovaFixtures!.show('Loader', { message: 'Checking for updates...' }));
		expect(await (await app.browser.$('#stage p')).getText()).toBe('CHECKING FOR UPDATES...');

		const image = await app.browser.execute(async () => {
			const img = document.querySelector<HTMLImageElement>('#stage img')!;
			await img.decode();
			const box = img.getBoundingClientRect();
			return { alt: img.alt, natural: img.naturalWidth / img.naturalHeight, shown: box.width / box.height };
		});
		expect(image.alt).toBe('logo');
		expect(image.shown).toBeCloseTo(image.natural, 2);
	});

	it('the placeholder shows the logo on a nested route too', async () => {
		await load();
		const logo = await app.browser.execute(async () => {
			// The address of a page one level down, without leaving this document.
			history.replaceState(history.state, '', '/app/site');
			window.KestrovaFixtures!.show('Placeholder');
			const img = document.querySelector<HTMLImageElement>('#stage .placeholder img')!;
			await img.decode();
			return { path: location.pathname, alt: img.alt, drawn: img.complete && img.naturalWidth > 0 };
		});
		expect(logo).toEqual({ path: '/app/site', alt: 'logo', drawn: true });
	});

	it('titles the document with the product name', async () => {
		expect(await app.browser.getTitle()).toBe('Kestrova Desktop Syncer');
	});

	it('rings a focused field in the accent, drawn solid rather than in the platform colour', async () => {
		await load();
		await app.browser.execute(() => window.KestrovaFixtures!.show('FieldProbe'));
		await app.browser.$('#probe-field').click();
		const ring = await app.browser.execute(() => {
			const field = document.querySelector('#probe-field')!;
			const { outlineStyle: style, outlineColor: colour, outlineWidth: width } = getComputedStyle(field);
			return { focused: document.activeElement === field, style, colour, width: parseFloat(width) };
		});
		expect(ring).toEqual({ focused: true, style: 'solid', colour: 'rgb(255, 109, 47)', width: expect.any(Number) });
		expect(ring.width).toBeGreaterThanOrEqual(1);
	});

	// Ctrl+A with the focus in a field selects its whole text; anywhere else it finds nothing to select.
	it.each([
		{ focus: 'nothing', selected: { page: '', field: null } },
		{ focus: 'the field', selected: { page: null, field: 'someone@example.com' } }
	])('a select-all with $focus focused takes no text of the interface', async ({ focus, selected }) => {
		await load();
		await app.browser.execute(() => window.KestrovaFixtures!.show('FieldProbe'));
		if (focus === 'the field') await app.browser.$('#probe-field').click();
		await app.browser.keys(['Control', 'a']);
		const shown = await app.browser.execute(() => {
			const field = document.querySelector<HTMLInputElement>('#probe-field')!;
			if (document.activeElement !== field) return { page: String(window.getSelection()), field: null };
			return { page: null, field: field.value.slice(field.selectionStart!, field.selectionEnd!) };
		});
		expect(shown).toEqual(selected);
	});

	it.each(['Demo Site 1', 'The Longest Store Name'])('names the card of "%s" after it and offers its full name', async (name) => {
		await load();
		await app.browser.execute(
			(site: string) =>
				window.KestrovaFixtures!.show('SiteCard', {
					site: { name: site, plan: 'free', canBeAutosynced: true, isAutoSyncEnabled: true },
					onChoose: () => {},
					onSwitch: () => {}
				}),
			name
		);
		const heading = await app.browser.execute(() => {
			const h5 = document.querySelector<HTMLElement>('#stage .site-card h5')!;
			return { title: h5.title, cut: h5.scrollWidth > h5.clientWidth };
		});
		expect(heading).toEqual({ title: name, cut: name.length > 12 });
		expect(await app.browser.$('#stage .site-preview').getComputedLabel()).toBe(`Site Settings for ${name}`);
		expect(await app.browser.$('#stage [role=switch]').getComputedLabel()).toBe(`Auto Sync for ${name}`);
	});

	// Focus moved by the keyboard: between two buttons put around the shown component, the first is focused, then Tab
	// is pressed (the second keeps the focus inside the page when the component takes none).
	async function tabIntoStage() {
		await app.browser.execute(() => {
			const stage = document.querySelector('#stage')!;
			const [start, end] = ['start', 'end'].map((name) => Object.assign(document.createElement('button'), { textContent: name }));
			stage.prepend(start!);
			stage.append(end!);
			start!.focus();
		});
		await app.browser.keys(['Tab']);
	}

	it('shows the "Site Settings" overlay of a card reached with the keyboard, as on hover', async () => {
		await load();
		await app.browser.execute(() =>
			window.KestrovaFixtures!.show('SiteCard', {
				site: { name: 'Demo Site 1', plan: 'free', canBeAutosynced: true, isAutoSyncEnabled: true },
				onChoose: () => {},
				onSwitch: () => {}
			})
		);
		// The pointer away from the card, so that hover plays no part.
		await app.browser.action('pointer').move({ x: 1, y: 1, origin: 'viewport' }).perform();
		const overlay = () =>
			app.browser.execute(() => ({
				focused: document.activeElement?.classList.contains('site-preview') ?? false,
				opacity: getComputedStyle(document.querySelector('#stage .overlay')!).opacity
			}));
		await expect.poll(overlay, { timeout: 2000 }).toEqual({ focused: false, opacity: '0' });

		await tabIntoStage();
		await expect.poll(overlay, { timeout: 2000 }).toEqual({ focused: true, opacity: '1' });
	});

	it("paints the view's own background, behind the page, in the splash colour", async () => {
		await load();
		await app.browser.execute(() => window.KestrovaFixtures!.hide());
		// Nothing of the page drawn: what shows is the view's background, as before the page's first paint.
		await app.browser.execute(() => {
			document.documentElement.style.background = 'transparent';
			document.body.style.background = 'transparent';
			document.body.style.visibility = 'hidden';
		});
		const picture = await app.screenshot('components-view-background');
		const [r, g, b] = await pixelAt(picture, 400, 300);
		await app.browser.execute(() => {
			document.documentElement.style.background = '';
			document.body.style.background = '';
			document.body.style.visibility = '';
		});
		expect({ r, g, b }).toEqual({ r: 0xfd, g: 0xfc, b: 0xf4 });
	});

	// However long its text, a notice keeps on its left the inset of its right side; a short one stays at the right.
	it.each([
		{ kind: 'short', text: 'Invalid credentials' },
		{ kind: 'long', text: 'The collection could not be written: '.repeat(6) }
	])('a $kind notice keeps clear of both edges of the window', async ({ kind, text }) => {
		await load();
		await app.browser.execute((t: string) => window.KestrovaFixtures!.show('ErrorNotice', { text: t }), text);
		const { left, right } = await sideMargins(app.browser, '#stage .notice');
		// The warning sign keeps its size beside a text that wraps.
		const sign = await app.browser.execute(() => {
			const box = document.querySelector('#stage .notice svg')!.getBoundingClientRect();
			return `${box.width}x${box.height}`;
		});
		expect({ right, even: left === right, sign }).toEqual({ right: 16, even: kind === 'long', sign: '20x20' });
		await app.screenshot(`components-notice-${kind}`);
	});

	const connectRow = (props: { unconnected: string; disabled: boolean }) =>
		app.browser.execute(
			(given: { unconnected: string; disabled: boolean }) => {
				window.fixtureEvents = [];
				window.KestrovaFixtures!.show('ConnectMetafieldsRow', {
					...given,
					value: false,
					onNewValue: (on: boolean) => window.fixtureEvents!.push(`new value ${on}`)
				});
			},
			props
		);

	it('keeps the text of many unconnected fields inside the "Connect metafields" row, its icon whole', async () => {
		await load();
		const names = Array.from({ length: 23 }, (_, i) => `Extra Field ${i + 1}`).join(', ');
		await connectRow({ unconnected: names, disabled: false });

		expect(await overreach(app.browser, '#stage .extra-field', '.field-data')).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
		const icon = await app.browser.execute(() => {
			const svg = document.querySelector('#stage .field-data svg')!;
			const box = svg.getBoundingClientRect();
			return { width: box.width, height: box.height, drawn: `${svg.getAttribute('width')}x${svg.getAttribute('height')}` };
		});
		expect(`${icon.width}x${icon.height}`).toBe(icon.drawn);
	});

	// Dimmed means not usable, from the keyboard too: Tab passes the switch by and Space changes nothing.
	it.each([
		{ disabled: false, focused: true, events: ['new value true'] },
		{ disabled: true, focused: false, events: [] }
	])('the "Connect metafields" switch of a row disabled: $disabled is reached by Tab: $focused', async (row) => {
		await load();
		await connectRow({ unconnected: 'Material', disabled: row.disabled });

		await tabIntoStage();
		const focused = await app.browser.execute(() => document.activeElement?.getAttribute('role') === 'switch');
		await app.browser.keys([' ']);
		expect({ focused, events: await app.browser.execute(() => [...window.fixtureEvents!]) }).toEqual({
			focused: row.focused,
			events: row.events
		});
	});

	// The served copies and the ones installed for the desktop, each read back through the webview's own decoder.
	it.each(['/favicon.png', '/icons/icon.png', 'host/icons/32x32.png', 'host/icons/128x128.png', 'host/icons/128x128@2x.png'])(
		'the application icon %s is a white mark on an orange disc',
		async (file) => {
			const src = file.startsWith('/') ? file : `data:image/png;base64,${(await readFile(file)).toString('base64')}`;
			const looks = await app.browser.execute(async (source: string) => {
				const image = new Image();
				image.src = source;
				await image.decode();
				const [width, height] = [image.naturalWidth, image.naturalHeight];
				const canvas = Object.assign(document.createElement('canvas'), { width, height });
				const context = canvas.getContext('2d')!;
				context.drawImage(image, 0, 0);
				const at = (x: number, y: number) => {
					const [r = 0, g = 0, b = 0, a = 0] = context.getImageData(Math.floor(x * width), Math.floor(y * height), 1, 1).data;
					if (a === 0) return 'transparent';
					if (a < 250) return `partly covered ${a}`;
					if (Math.min(r, g, b) >= 250) return 'white';
					if (Math.abs(r - 255) + Math.abs(g - 109) + Math.abs(b - 47) <= 12) return 'orange';
					return `rgb(${r}, ${g}, ${b})`;
				};
				// The mark: a dot in the middle and a ring around it; the disc between them and out to its edge.
				return {
					square: width === height,
					dot: at(0.5, 0.5),
					ring: at(0.2, 0.5),
					disc: [at(0.5, 0.67), at(0.5, 0.92), at(0.08, 0.5)],
					outside: [at(0, 0), at(0.12, 0.12), at(0.88, 0.88)]
				};
			}, src);
			expect(looks).toEqual({
				square: true,
				dot: 'white',
				ring: 'white',
				disc: ['orange', 'orange', 'orange'],
				outside: ['transparent', 'transparent', 'transparent']
			});
		}
	);
});
