// The pages when a service fails, through the real window against the local fakes with faults injected: every
// failure says so and offers a way on, a notice shows only with the site and run it came from, and no notice covers
// the close button or "Log out". Each test goes on from where the one before left the window.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakes, type Fakes } from '../fakes/server';
import { launchApp, type App, type Browser } from './harness';
import { fakeBrowser, type FakeBrowser } from './support/fake-browser';
import { DASHBOARD_URL, FAKES_PORT, requireFakesBuild } from './support/fake-settings';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';
import { BACK_LINK_LOOK, backLinkLook, sideMargins } from './support/looks';
import {
	clickText,
	openSite,
	optionsOf,
	reachable,
	signIn,
	textsOf,
	waitForPath,
	waitForText,
	writeStores
} from './support/pages';
import { ACCOUNT, SITES, SITE_FILES, sitesWorld, storedSettings } from './support/sites-world';

const ACCOUNT_SHOP = 'kestrova-app.localhost';
const WEBFLOW = 'webflow.localhost';

/** Demo Site 1's collection settings as its site file holds them. */
async function readSiteSettings(home: string): Promise<{ product: { id: string } }> {
	const file = join(home, 'data', 'desktop.kestrova', 'stores', 'webflow', 'wf-site-1.json');
	return JSON.parse(await readFile(file, 'utf8')).collection_settings;
}

async function backToSites(browser: Browser) {
	await browser.$('a.logo').click();
	await waitForPath(browser, '/app');
}

requireFakesBuild();

describe('the pages, when a service fails', () => {
	let bus: KeyringBus;
	let fakes: Fakes;
	let opener: FakeBrowser;
	let app: App;
	let browser: Browser;

	beforeAll(async () => {
		[bus, fakes, opener] = await Promise.all([
			startKeyringBus(),
			startFakes({ fixture: sitesWorld(), port: FAKES_PORT }),
			fakeBrowser()
		]);
		app = await launchApp({ ...bus.env, ...opener.env, SSL_CERT_FILE: fakes.caFile });
		browser = app.browser;
		// Demo Site 1 is set up already, so it can be synced at once.
		await writeStores(app.home, {
			...SITE_FILES,
			'webflow/wf-site-1.json': {
				collection_settings: storedSettings({ product: 'wf-1-products', vendor: 'wf-1-vendors', collection: 'wf-1-collections' })
			}
		});
	});

	afterAll(async () => {
		await app?.stop();
		await fakes?.close();
		await opener?.remove();
		await bus?.stop();
	});

	it('says that the account service could not be reached when a sign-in gets no answer, below the close button', async () => {
		await waitForPath(browser, '/login');
		fakes.injectFault({ host: ACCOUNT_SHOP, path: '/api/2024-01/graphql.json', reset: true, times: 1 });

		await signIn(browser, ACCOUNT.email, ACCOUNT.password);

		await waitForText(browser, '.notice--error', 'Could not reach the account service, try again');
		await waitForText(browser, '#customer_login [type=submit]', 'Login');
		expect(await reachable(browser, 'button.close')).toBe(true);
		await app.screenshot('failures-login-unreachable');
	});

	it('shows a notice and a retry when the sites cannot be loaded, and the logo loads them again', async () => {
		fakes.injectFault({ host: ACCOUNT_SHOP, path: '/admin/api/2023-10/graphql.json', reset: true, times: 1 });

		await signIn(browser, ACCOUNT.email, ACCOUNT.password);

		await waitForPath(browser, '/app');
		await waitForText(browser, '.notice--error', 'Could not load your sites, try again');
		expect(await textsOf(browser, 'main button')).toEqual(['Try again']);
		expect(await reachable(browser, 'button.close')).toBe(true);
		expect(await reachable(browser, 'button.log-out')).toBe(true);
		await app.screenshot('failures-sites-failed');
		await browser.$('a.logo').click();
		await waitForText(browser, '.site-card h5', SITES[0].name);
		expect(await textsOf(browser, '.notice--error')).toEqual([]);
	});

	it('reports a site whose collections get no answer as a failed request, and "Try again" opens it', async () => {
		fakes.injectFault({ host: WEBFLOW, path: '/v2/sites/wf-site-2/collections', reset: true });

		await openSite(browser, SITES[1].name);

		await waitForText(browser, 'main p', 'Could not reach Webflow, try again');
		expect(await textsOf(browser, 'main button')).toEqual(['Try again']);
		await app.screenshot('failures-site-unreachable');
		fakes.clearFaults();
		await clickText(browser, 'Try again');
		await waitForText(browser, '.selection-card h4', 'Select your Product collection');
		expect(await optionsOf(browser, '.selection-card select')).toContain('Products');
	});

	it('says at once, with "Dashboard", that Webflow did not list the collections of a site whose token it refuses', async () => {
		await backToSites(browser);
		await openSite(browser, 'Half Set');

		await waitForText(
			browser,
			'main p',
			'Webflow did not list the collections of this site, connect your site again from the dashboard'
		);
		expect(await textsOf(browser, 'main button')).toEqual(['Dashboard']);
		expect(await textsOf(browser, '.selection-card')).toEqual([]);
		// The long text keeps clear of the window's edges, centred as the token check's text is.
		const margins = await sideMargins(browser, 'main p');
		expect(margins.left).toBeGreaterThanOrEqual(40);
		expect(Math.abs(margins.left - margins.right)).toBeLessThanOrEqual(1);
		expect(await browser.execute(() => getComputedStyle(document.querySelector('main p')!).textAlign)).toBe('center');
		expect(await backLinkLook(browser)).toEqual(BACK_LINK_LOOK);
		await app.screenshot('failures-wizard-no-collections');
		await clickText(browser, 'Back to projects');
		await waitForPath(browser, '/app');
	});

	it('calls only a refused token invalid, and "Dashboard" opens the dashboard in the default browser', async () => {
		fakes.injectFault({
			host: WEBFLOW,
			path: '/v2/sites/wf-site-2/collections',
			status: 403,
			body: { code: 'missing_scopes', message: 'OAuthForbidden: You are missing the following scopes - cms:read' },
			times: 1
		});
		await backToSites(browser);
		await openSite(browser, SITES[1].name);

		await waitForText(browser, 'main p', 'Token is invalid, connect your site again');
		await clickText(browser, 'Dashboard');
		expect(await opener.addresses(1)).toEqual([DASHBOARD_URL]);

		// Opened again once the token is mended, the site is checked afresh.
		await clickText(browser, 'Back to projects');
		await waitForPath(browser, '/app');
		await openSite(browser, SITES[1].name);
		await waitForText(browser, '.selection-card h4', 'Select your Product collection');
	});

	it('shows a failed sync only on its own site, and "Log out" stays clickable under the notice', async () => {
		fakes.injectFault({ host: WEBFLOW, method: 'POST', path: /\/items\/(live|bulk)$/, reset: true, times: 1 });
		await backToSites(browser);
		await openSite(browser, SITES[0].name);
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		await clickText(browser, 'Sync now');

		// The cause, as the auto-sync notification words it: the request the connection was dropped under.
		await waitForText(
			browser,
			'.notice--error',
			/^Sync failed: request to https:\/\/webflow\.localhost:\d+\/v2\/collections\/wf-1-\w+\/items\/(live|bulk) failed: \S.*\. Try again$/,
			60_000
		);
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		expect(await reachable(browser, 'button.close')).toBe(true);
		await app.screenshot('failures-sync-failed');
		await browser.$('button.log-out').click();
		await waitForPath(browser, '/login');

		await signIn(browser, ACCOUNT.email, ACCOUNT.password);
		await openSite(browser, 'Summer Store');
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		expect(await textsOf(browser, '.notice--error')).toEqual([]);
		await browser.$('button.log-out').click();
		await waitForPath(browser, '/login');
	});

	it('says that Webflow refused the site\'s token when "Sync now" meets a revoked one, and how to mend it', async () => {
		const tokens = fakes.fixture.webflow.tokens;
		const token = tokens['wf-token-site-1']!;
		await signIn(browser, ACCOUNT.email, ACCOUNT.password);
		await openSite(browser, SITES[0].name);
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		delete tokens['wf-token-site-1'];
		try {
			await clickText(browser, 'Sync now');

			await waitForText(
				browser,
				'.notice--error',
				"Sync failed: Webflow refused the site's token (Request not authorized); reauthorize the site from the dashboard",
				60_000
			);
			await waitForText(browser, '.sync-products-grid button', 'Sync now');
		} finally {
			tokens['wf-token-site-1'] = token;
		}
		await browser.$('button.log-out').click();
		await waitForPath(browser, '/login');
	});

	it('keeps the window and says why when "Enable Auto Sync" finds no status bar on the desktop', async () => {
		// This suite's session bus has no StatusNotifierWatcher: no tray host would ever show the icon.
		const visible = () => browser.execute(() => window.__KESTROVA__!.invoke('plugin:window|is_visible', { label: 'main' }));
		const noStatusBar =
			'Auto Sync runs behind an icon in the status bar, and this desktop has no status bar for it: add one (on GNOME, the AppIndicator extension) and try again';
		await signIn(browser, ACCOUNT.email, ACCOUNT.password);
		await waitForText(browser, '.site-card h5', SITES[0].name);

		// All sites at once, from the sites page.
		await clickText(browser, 'Enable Auto Sync');
		await waitForText(browser, '.notice--error', noStatusBar);
		expect(await visible()).toBe(true);
		await app.screenshot('failures-auto-sync-no-status-bar');

		// One site, from its panel.
		await openSite(browser, 'Summer Store');
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		await clickText(browser, 'Enable Auto Sync');
		await waitForText(browser, '.notice--error', noStatusBar);
		expect(await visible()).toBe(true);
		await browser.$('button.log-out').click();
		await waitForPath(browser, '/login');
	});

	it("resets a site's collection settings only from its own listing: a failed one says so and stores nothing", async () => {
		const optionValues = () =>
			browser.execute(() => Array.from(document.querySelectorAll<HTMLOptionElement>('.selection-card option'), (o) => o.value));
		await signIn(browser, ACCOUNT.email, ACCOUNT.password);
		// Demo Site 2's collections are listed first.
		await openSite(browser, SITES[1].name);
		await waitForText(browser, '.selection-card h4', 'Select your Product collection');
		await backToSites(browser);
		await openSite(browser, SITES[0].name);
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		fakes.injectFault({ host: WEBFLOW, path: '/v2/sites/wf-site-1/collections', reset: true, times: 1 });

		await clickText(browser, 'Collections Settings');

		await waitForText(browser, 'main p', 'Could not reach Webflow, try again');
		expect(await textsOf(browser, '.selection-card')).toEqual([]);
		expect((await readSiteSettings(app.home)).product.id).toBe('wf-1-products');
		await clickText(browser, 'Try again');
		await waitForText(browser, '.selection-card h4', 'Select your Product collection');
		expect(await optionValues()).toEqual(['', 'wf-1-products', 'wf-1-collections', 'wf-1-vendors', 'wf-1-bad-products']);
		expect((await readSiteSettings(app.home)).product.id).toBe('');
		await browser.$('button.log-out').click();
		await waitForPath(browser, '/login');
	});

	it('closes the window with the close button while a sign-in notice shows', async () => {
		await signIn(browser, ACCOUNT.email, 'not-the-password');
		await waitForText(browser, '.notice--error', 'Invalid credentials');

		// The window goes with the click, so the driver may not hear back; the app's end tells.
		await browser.$('button.close').click().catch(() => {});

		expect(await app.exitStatus()).toBe(0);
	});
});
