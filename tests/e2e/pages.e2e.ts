// The main road through the real window, against the local fakes of the shops and Webflow: sign-in refused and
// accepted, the sites grid, an address without a route, a site's token check, the collection wizard, "Sync now",
// "Enable Auto Sync" with its status-bar icon and notifications, the reset of the collection settings and "Log out".
// Each test goes on from where the one before left the window.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakes, type Fakes } from '../fakes/server';
import { executable, launchApp, WAIT_MS, type App, type Browser } from './harness';
import { clearNotifications, notifications, startNotificationDaemon, startTrayWatcher, trayItem } from './support/desktop-mocks';
import { FAKES_PORT, requireFakesBuild } from './support/fake-settings';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';
import {
	BACK_LINK_LOOK,
	backLinkLook,
	boxOf,
	iconAndTextMiddles,
	lineTopOf,
	linesOf,
	overlaps,
	overreach,
	switchLooks
} from './support/looks';
import {
	choose,
	clickText,
	openSite,
	optionsOf,
	pathOf,
	readSiteFile,
	signIn,
	textsOf,
	waitForGone,
	waitForPath,
	waitForText,
	watchLoader,
	writeStores
} from './support/pages';
import { ACCOUNT, SITE1_SYNCED, SITES, SITE_FILES, site1Holdings, sitesWorld } from './support/sites-world';

const cardNames = (browser: Browser) => textsOf(browser, '.site-card h5');

requireFakesBuild();

describe('the pages, on the main road', () => {
	let bus: KeyringBus;
	let fakes: Fakes;
	let app: App;
	let browser: Browser;

	beforeAll(async () => {
		[bus, fakes] = await Promise.all([startKeyringBus(), startFakes({ fixture: sitesWorld(), port: FAKES_PORT })]);
		await Promise.all([startNotificationDaemon(bus.bus), startTrayWatcher(bus.bus)]);
		app = await launchApp({ ...bus.env, SSL_CERT_FILE: fakes.caFile });
		browser = app.browser;
	});

	afterAll(async () => {
		await app?.stop();
		await fakes?.close();
		await bus?.stop();
	});

	it('starts on the sign-in page when nobody is signed in', async () => {
		await waitForPath(browser, '/login');
		expect(await textsOf(browser, 'h2')).toEqual(['Happy to see you here :)']);
		expect(await browser.$('#customer_login [type=submit]').getText()).toBe('Login');
		await app.screenshot('pages-login');
	});

	it('draws the heading without a line of its own for the smiley, in the fallback font', async () => {
		const smiley = await lineTopOf(browser, 'h2', ':)');
		expect(smiley).not.toBeNull();
		expect(smiley).toBe(await lineTopOf(browser, 'h2', 'here'));
	});

	it('says "Wait..." while signing in, refuses wrong credentials with "Invalid credentials", and is ready again', async () => {
		let answer = () => {};
		const held = new Promise<void>((done) => (answer = done));
		fakes.injectFault({ host: 'kestrova-app.localhost', path: '/api/2024-01/graphql.json', times: 1, until: held });
		await signIn(browser, ACCOUNT.email, 'not-the-password');

		await waitForText(browser, '#customer_login [type=submit]', 'Wait...');
		answer();
		await waitForText(browser, '.notice--error', 'Invalid credentials');
		await waitForText(browser, '#customer_login [type=submit]', 'Login');
		expect(await pathOf(browser)).toBe('/login');
		await app.screenshot('pages-login-refused');
	});

	it('signs in and shows the first six sites, with their badges and switches', async () => {
		// The stored settings of three sites, as earlier visits of their site pages left them.
		await writeStores(app.home, SITE_FILES);
		await signIn(browser, ACCOUNT.email, ACCOUNT.password);

		await waitForPath(browser, '/app');
		await waitForText(browser, '.site-card h5', SITES[0].name);
		expect(await textsOf(browser, '.notice--error')).toEqual([]);
		expect(await cardNames(browser)).toEqual(SITES.slice(0, 6).map((s) => s.name));
		expect(await textsOf(browser, '.site-card .auto-sync-check')).toEqual(SITES.slice(0, 6).map((s) => s.card));
		const cards = await browser.execute(() =>
			Array.from(document.querySelectorAll('.site-card'), (card) => ({
				free: Array.from(card.querySelectorAll('.site-preview > .badge'), (b) => b.textContent),
				preview: card.querySelector('.site-preview > img') ? 'image' : card.querySelector('.placeholder') ? 'logo' : 'none',
				switch: card.querySelector('[role=switch]')?.getAttribute('aria-checked') ?? null
			}))
		);
		expect(cards).toEqual([
			{ free: ['Free'], preview: 'logo', switch: null },
			{ free: [], preview: 'image', switch: null },
			{ free: [], preview: 'image', switch: 'true' },
			{ free: ['Free'], preview: 'logo', switch: 'false' },
			{ free: [], preview: 'logo', switch: null },
			{ free: [], preview: 'logo', switch: null }
		]);
		expect(await browser.$$('.empty-site-card').length).toBe(0);
		expect(await browser.$('button*=Enable Auto Sync').isEnabled()).toBe(true);
		await app.screenshot('pages-sites');
	});

	it('draws the "Free" badge clear of the logo, and the two states of a switch unmistakably apart', async () => {
		expect(await overlaps(browser, '.site-card', '.site-preview > .badge', '.placeholder img')).toBe(false);
		const [on, off] = await switchLooks(browser, '.site-card [role=switch]');
		// Off: an empty light track, the dark knob at the left; on: the track filled with the accent, a light knob
		// moved to the right.
		expect(on).toEqual({ on: true, track: 'rgb(255, 109, 47)', knob: 'rgb(255, 255, 255)', shift: 12 });
		expect(off).toEqual({ on: false, track: 'rgb(250, 244, 218)', knob: 'rgb(32, 21, 21)', shift: 0 });
	});

	it('turns a switch off and on again, writing the site file, and "Enable Auto Sync" follows the count', async () => {
		const summer = (await browser.$$('.site-card [role=switch]'))[0]!;
		await summer.click();
		expect(await browser.$('button*=Enable Auto Sync').isEnabled()).toBe(false);
		await browser.waitUntil(async () => (await readSiteFile(app.home, 'wf-site-3')).isAutoSyncEnabled === false);

		await summer.click();
		expect(await browser.$('button*=Enable Auto Sync').isEnabled()).toBe(true);
		await browser.waitUntil(async () => (await readSiteFile(app.home, 'wf-site-3')).isAutoSyncEnabled === true);
	});

	it('pages to the seventh site, filled up with blank cards', async () => {
		const [previous, next] = await browser.$$('.flat-button');
		expect(await previous!.isEnabled()).toBe(false);
		await next!.click();

		await waitForText(browser, '.site-card h5', SITES[6].name);
		expect(await cardNames(browser)).toEqual([SITES[6].name]);
		expect(await browser.$$('.empty-site-card').length).toBe(5);
		expect(await next!.isEnabled()).toBe(false);
		expect(await previous!.isEnabled()).toBe(true);
		await app.screenshot('pages-sites-page-2');
	});

	it('pages from the keyboard, the focus moving to the other arrow when the one pressed is disabled', async () => {
		const focused = () => browser.execute(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName);
		await browser.execute(() => document.querySelector<HTMLElement>('[aria-label="Previous page"]')!.focus());

		await browser.keys(['Enter']);
		await waitForText(browser, '.site-card h5', SITES[0].name);
		expect(await focused()).toBe('Next page');

		await browser.keys(['Enter']);
		await waitForText(browser, '.site-card h5', SITES[6].name);
		expect(await focused()).toBe('Previous page');
		// The focus is still in the page's order: one step back is the button before the arrows.
		await browser.keys(['Shift', 'Tab']);
		expect(await browser.execute(() => (document.activeElement as HTMLElement | null)?.innerText.trim())).toBe('Enable Auto Sync');
	});

	it('shows the missing-shop view for a site without its shop', async () => {
		await openSite(browser, SITES[6].name);

		await waitForText(browser, 'main h4', 'Seems there is no Shopify domain or Token for this project');
		expect(await browser.$('a*=Go to Dashboard').getAttribute('target')).toBe('_blank');
		// A headline no louder than the sign-in page's heading.
		expect(await browser.execute(() => parseFloat(getComputedStyle(document.querySelector('main h4')!).fontSize))).toBeLessThanOrEqual(32);
		expect(await backLinkLook(browser)).toEqual(BACK_LINK_LOOK);
		await app.screenshot('pages-site-no-shop');
		await clickText(browser, 'Back to projects');
		await waitForPath(browser, '/app');
	});

	it('lands on the sites page from an address without a route', async () => {
		await browser.execute(() => setTimeout(() => location.assign('/no/such/page'), 0));

		await waitForPath(browser, '/app');
		await waitForText(browser, '.site-card h5', SITES[0].name);
	});

	it('keeps the token check up with "Authorize" for a site whose token the account does not hold', async () => {
		await openSite(browser, SITES[4].name);

		await waitForText(
			browser,
			'main .error',
			"Seems your site doesn't have a valid Webflow token, reauthorize the site from the dashboard"
		);
		expect(await textsOf(browser, 'main button')).toEqual(['Authorize']);
		expect(await backLinkLook(browser)).toEqual(BACK_LINK_LOOK);
		await app.screenshot('pages-site-no-token');
		await clickText(browser, 'Back to projects');
		await waitForPath(browser, '/app');
	});

	it('opens a site without settings on the first step of the wizard, having cached its token', async () => {
		await waitForText(browser, '.site-card h5', SITES[0].name);
		await openSite(browser, SITES[0].name);

		await waitForText(browser, '.selection-card h4', 'Select your Product collection');
		expect(await optionsOf(browser, '.selection-card select')).toEqual([
			'Select a Collection',
			'Products',
			'Collections',
			'Vendors',
			'Bad Products'
		]);
		expect((await readSiteFile(app.home, 'wf-site-1')).forceImportNext).toBe(true);
		await app.screenshot('pages-wizard-products');
	});

	it('frames the logo of a site without a preview image like a preview, the logo whole', async () => {
		const column = await boxOf(browser, '.site-preview-image');
		const frame = await boxOf(browser, '.site-preview-image .placeholder');
		const logo = await boxOf(browser, '.site-preview-image .placeholder img');

		expect(frame.width).toBeGreaterThan(0.9 * column.width);
		expect(frame.height).toBeGreaterThan(0.5 * frame.width);
		// The drawing's own proportions (316 × 119): nothing of it cut off.
		expect(logo.contentWidth / logo.contentHeight).toBeCloseTo(316 / 119, 1);
	});

	it('lists the missing fields of a product collection without them, for three seconds', async () => {
		await choose(browser, '.selection-card select', 'Bad Products');
		await clickText(browser, 'Confirm');

		await waitForText(browser, '.notice--error li', 'Field with slug "price" and type Number is missing');
		expect(await textsOf(browser, '.notice--error li')).toEqual([
			'Field with slug "price" and type Number is missing',
			'Field with slug "compare-at-price" and type Number is missing'
		]);
		await app.screenshot('pages-wizard-missing-fields');
		await waitForGone(browser, '.notice--error', 6000);
		expect(await textsOf(browser, '.selection-card h4')).toEqual(['Select your Product collection']);
	});

	it('offers the extra fields of a good product collection for association', async () => {
		await choose(browser, '.selection-card select', 'Products');
		await clickText(browser, 'Confirm');

		await waitForText(browser, '.extra-field .field-data', 'Connect metafields\nSEO Title, Material');
		expect(await textsOf(browser, '.extra-field .field-data')).toEqual([
			'SEO Title',
			'SEO Description',
			'Product Type',
			'Connect metafields\nSEO Title, Material'
		]);
		expect(await optionsOf(browser, '.extra-field select')).toEqual(['No Association', 'SEO Title', 'Material']);

		await choose(browser, '[aria-label="Webflow field for SEO Title"]', 'SEO Title');
		await waitForText(browser, '.extra-field .field-data', 'Connect metafields\nMaterial');
		// The field one row holds is offered by no other row.
		expect(await optionsOf(browser, '[aria-label="Webflow field for Product Type"]')).toEqual(['No Association', 'Material']);
		expect(await browser.$('.extra-field [role=switch]').getComputedLabel()).toBe('Connect metafields');
		await app.screenshot('pages-wizard-associations');

		// With every extra field held by a row, the dimmed "Connect metafields" row is out of reach of the keyboard
		// too: Tab goes from the last row's choice straight to "Next Step".
		await choose(browser, '[aria-label="Webflow field for Product Type"]', 'Material');
		await waitForText(browser, '.extra-field.disabled .field-data', 'Connect metafields');
		await browser.execute(() => document.querySelector<HTMLElement>('[aria-label="Webflow field for Product Type"]')!.focus());
		await browser.keys(['Tab']);
		expect(await browser.execute(() => (document.activeElement as HTMLElement | null)?.innerText.trim())).toBe('Next Step');
		await choose(browser, '[aria-label="Webflow field for Product Type"]', 'No Association');
		await waitForText(browser, '.extra-field .field-data', 'Connect metafields\nMaterial');
		await clickText(browser, 'Next Step');
	});

	it('chooses the collections and vendors collections, and the panel turns to the sync panel', async () => {
		await waitForText(browser, '.selection-card h4', 'Select your Collections collection');
		expect(await optionsOf(browser, '.selection-card select')).toEqual(['Select a Collection', 'Collections', 'Vendors', 'Bad Products']);
		// A heading on two lines keeps its lines together, and the choice stays inside the card's padding.
		const heading = await linesOf(browser, '.selection-card h4');
		heading.tops.slice(1).forEach((top, i) => expect(top - heading.tops[i]!).toBeLessThanOrEqual(1.4 * heading.fontSize));
		expect(await overreach(browser, '.selection-card', '.flex')).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
		await choose(browser, '.selection-card select', 'Collections');
		await clickText(browser, 'Confirm');

		await waitForText(browser, '.selection-card h4', 'Select your Vendors collection');
		expect(await optionsOf(browser, '.selection-card select')).toEqual(['Select a Collection', 'Vendors', 'Bad Products']);
		await app.screenshot('pages-wizard-vendors');
		await choose(browser, '.selection-card select', 'Vendors');
		await clickText(browser, 'Confirm');

		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		expect(await textsOf(browser, '.sync-products-grid .auto-sync-check')).toEqual(['Desktop Notifications']);
		const stored = (await readSiteFile(app.home, 'wf-site-1')).collection_settings;
		expect(stored).toEqual({
			product: {
				id: 'wf-1-products',
				customFields: {
					'SEO Title': { namespace: '', key: 'seo.title', isMetafield: false, webflow: 'seo-title', type: 'PlainText' },
					Material: { isMetafield: true, type: 'PlainText', key: 'material', namespace: 'custom', webflow: 'material' }
				}
			},
			vendor: { id: 'wf-1-vendors', customFields: {} },
			collection: { id: 'wf-1-collections', customFields: {} }
		});
		expect(await browser.$('.sync-products-grid [role=switch]').getComputedLabel()).toBe('Desktop Notifications');
		const back = await iconAndTextMiddles(browser, '.sync-products-grid a[href="/app"]');
		expect(Math.abs(back.icon - back.text)).toBeLessThanOrEqual(1);
		expect(await backLinkLook(browser)).toEqual(BACK_LINK_LOOK);
		await app.screenshot('pages-sync-panel');
	});

	it('syncs now, showing the progress, and the Webflow collections hold the items in every locale', async () => {
		// The first product's creation answers late, so that the picture of the run catches it midway.
		fakes.injectFault({ method: 'POST', path: /\/collections\/wf-1-products\/items\/(live|bulk)/, delayMs: 4000, times: 1 });
		await clickText(browser, 'Sync now');
		let pictured = false;
		const shown = await watchLoader(
			browser,
			async () => (await textsOf(browser, '.sync-products-grid')).length > 0,
			60_000,
			async (text) => {
				if (pictured || !text.startsWith('CREATING PRODUCT')) return;
				pictured = true;
				await app.screenshot('pages-syncing');
			}
		);

		expect(shown).toContain('SYNCED!');
		expect(shown.some((text) => text.startsWith('FETCHING WEBFLOW ITEMS FOR COLLECTION'))).toBe(true);
		expect(shown.some((text) => text.startsWith('CREATING PRODUCT'))).toBe(true);
		const holdings = site1Holdings(fakes);
		expect(holdings).toEqual(SITE1_SYNCED);
		expect(holdings.vendors).toHaveLength(4);
		const hat = fakes.items('wf-1-products').find((item) => item.fieldData.slug === 'straw-hat')!;
		expect(hat.fieldData.material).toBe('Straw');
		expect((await readSiteFile(app.home, 'wf-site-1')).forceImportNext).toBe(false);
	});

	it('puts the site on auto-sync with "Enable Auto Sync": the window hidden, an icon, the run announced', async () => {
		const desktop = bus.bus;
		const name = SITES[0].name;
		const visible = () => browser.execute(() => window.__KESTROVA__!.invoke('plugin:window|is_visible', { label: 'main' }));
		const written = fakes.items('wf-1-products').length;
		await clearNotifications(desktop);
		await clickText(browser, 'Enable Auto Sync');

		await expect.poll(() => trayItem(desktop, 1, executable), { timeout: WAIT_MS }).toEqual({
			status: 'Active',
			title: `Disable autosync for ${name}`
		});
		expect(await visible()).toBe(false);
		// The start and the first run, which finds nothing new since "Sync now".
		await expect.poll(async () => (await notifications(desktop)).length, { timeout: 60_000 }).toBe(3);
		const app = 'Kestrova Desktop Syncer';
		expect(await notifications(desktop)).toEqual(
			expect.arrayContaining([
				{ app, summary: `AutoSync Enabled - ${name}`, body: 'Products will be periodically synced' },
				{ app, summary: `AutoSync ${name}`, body: 'Checking data...' },
				{
					app,
					summary: `AutoSync ${name}`,
					body: expect.stringMatching(/^Modified 0 collections, 0 products and 0 vendors\.\s+Next check at /)
				}
			])
		);
		expect(fakes.items('wf-1-products')).toHaveLength(written);

		// The icon's click ends the site's auto-sync: the window back, the icon gone.
		await trayItem(desktop, 1, executable, true);
		await expect.poll(() => trayItem(desktop, 1, executable), { timeout: WAIT_MS }).toEqual({ status: null, title: null });
		await expect.poll(visible, { timeout: WAIT_MS }).toBe(true);
	});

	it('resets the collection settings with "Collections Settings": the wizard again, the empty form stored', async () => {
		await clickText(browser, 'Collections Settings');

		await waitForText(browser, '.selection-card h4', 'Select your Product collection');
		await browser.waitUntil(async () => (await readSiteFile(app.home, 'wf-site-1')).collection_settings.product.id === '');
		const stored = await readSiteFile(app.home, 'wf-site-1');
		expect(stored.forceImportNext).toBe(true);
		expect(stored.collection_settings).toEqual({
			product: { id: '', customFields: {} },
			vendor: { id: '', customFields: {} },
			collection: { id: '', customFields: {} }
		});
	});

	it('logs out to the sign-in page, and the account forgets the sign-in', async () => {
		await clickText(browser, 'Log out');

		await waitForPath(browser, '/login');
		await browser.waitUntil(() => fakes.shop('kestrova-app').sessions.size === 0, {
			timeoutMsg: 'the sign-out did not reach the account shop'
		});
	});
});
