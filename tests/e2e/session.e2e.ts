// The sign-in through the real window: at the start, a stored sign-in that has expired, one that the account shop
// cannot be asked about, and a desktop without a keyring; and what "Log out" ends. The keyring outlives each launch
// of the app, as the user's does.
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import { startFakes, type Fakes, type RecordedRequest } from '../fakes/server';
import { launchApp, type App, type Browser } from './harness';
import { startSessionBus } from './session-bus';
import { FAKES_PORT, requireFakesBuild } from './support/fake-settings';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';
import { clickText, openSite, pathOf, signIn, textsOf, waitForPath, waitForText, watchLoader, writeStores } from './support/pages';
import { ACCOUNT, SITE1_SYNCED, SITES, site1Holdings, sitesWorld, storedSettings } from './support/sites-world';

requireFakesBuild();

const ACCOUNT_ADMIN = (r: RecordedRequest) => r.host === 'kestrova-app.localhost' && r.path.startsWith('/admin/');
const WEBFLOW = (r: RecordedRequest) => r.host === 'webflow.localhost';
const WEBFLOW_WRITE = (r: RecordedRequest) => WEBFLOW(r) && r.method !== 'GET';
/** How long "Log out" may take to end what it can with the keyring stopped: see the test that uses it. */
const STOPPED_KEYRING_WAIT_MS = 12_000;

describe('the sign-in check at the start', () => {
	let bus: KeyringBus;
	let fakes: Fakes | undefined;
	let app: App | undefined;

	beforeAll(async () => {
		bus = await startKeyringBus();
	});

	afterEach(async () => {
		await app?.stop();
		app = undefined;
		await fakes?.close();
		fakes = undefined;
	});

	afterAll(async () => {
		await bus?.stop();
	});

	async function launch(): Promise<Browser> {
		app = await launchApp({ ...bus.env, SSL_CERT_FILE: fakes!.caFile });
		return app.browser;
	}

	/** Signs in through the page and ends that launch. */
	async function signInAndQuit(): Promise<void> {
		const browser = await launch();
		await waitForPath(browser, '/login');
		await browser.$('#CustomerEmail').setValue(ACCOUNT.email);
		await browser.$('#CustomerPassword').setValue(ACCOUNT.password);
		await browser.$('#customer_login [type=submit]').click();
		await waitForPath(browser, '/app');
		await app!.stop();
		app = undefined;
	}

	/**
	 * Moves the expiry of the sign-in the app stored in the keyring to `expiresAt`, as time passing would; the rest
	 * of the record stays as the app wrote it, and none of it leaves the keyring's client.
	 */
	async function moveStoredExpiry(expiresAt: string): Promise<void> {
		await bus.bus.python(
			[
				"service = dbus.Interface(bus.get_object('org.freedesktop.secrets', '/org/freedesktop/secrets'), 'org.freedesktop.Secret.Service')",
				"session = service.OpenSession('plain', dbus.String('', variant_level=1))[1]",
				"unlocked, locked = service.SearchItems({'name': 'accessToken'})",
				"assert len(unlocked) == 1 and not locked, 'expected one unlocked sign-in entry'",
				"item = dbus.Interface(bus.get_object('org.freedesktop.secrets', unlocked[0]), 'org.freedesktop.Secret.Item')",
				'_, parameters, value, content_type = item.GetSecret(session)',
				'record = json.loads(bytes(value).decode())',
				"record['expiresAt'] = argv[0]",
				'item.SetSecret(dbus.Struct((session, parameters, dbus.ByteArray(json.dumps(record).encode()), content_type)))'
			].join('\n'),
			expiresAt
		);
	}

	it('sends a stored sign-in that has expired to the sign-in page, without asking the shop', async () => {
		fakes = await startFakes({ fixture: sitesWorld(), port: FAKES_PORT });
		await signInAndQuit();
		// The sign-in expires: at the shop and in the record the app keeps.
		const past = new Date(Date.now() - 60_000).toISOString();
		for (const session of fakes.shop('kestrova-app').sessions.values()) session.expiresAt = past;
		await moveStoredExpiry(past);
		fakes.requests.length = 0;

		const browser = await launch();

		await waitForPath(browser, '/login');
		expect(fakes.requests).toEqual([]);
		expect(await textsOf(browser, '.notice--error')).toEqual([]);
	});

	it('says so on the sign-in page when the account shop cannot be reached', async () => {
		fakes = await startFakes({ fixture: sitesWorld(), port: FAKES_PORT });
		await signInAndQuit();
		const { caFile } = fakes;
		await fakes.close();
		fakes = undefined;

		app = await launchApp({ ...bus.env, SSL_CERT_FILE: caFile });

		await waitForPath(app.browser, '/login');
		await waitForText(app.browser, '.notice--error', 'Could not reach the account service, try again');
		await app.screenshot('pages-login-unreachable');
	});

	it("says that the desktop's keyring is unavailable when the desktop has none", async () => {
		fakes = await startFakes({ fixture: sitesWorld(), port: FAKES_PORT });
		// A session bus on which nothing provides the Secret Service.
		const bare = await startSessionBus({ activation: false });
		onTestFinished(() => bare.stop());
		app = await launchApp({ DBUS_SESSION_BUS_ADDRESS: bare.address, NO_AT_BRIDGE: '1', SSL_CERT_FILE: fakes.caFile });

		await waitForPath(app.browser, '/login');
		await waitForText(app.browser, '.notice--error', "The desktop's keyring is unavailable, unlock or start it and try again");
		await signIn(app.browser, ACCOUNT.email, ACCOUNT.password);
		await waitForText(app.browser, '#customer_login [type=submit]', 'Login');
		expect(await textsOf(app.browser, '.notice--error')).toEqual([
			"The desktop's keyring is unavailable, unlock or start it and try again"
		]);
	});

	describe('after "Log out"', () => {
		async function signedInOn(siteName: string): Promise<Browser> {
			const browser = await launch();
			await waitForPath(browser, '/login');
			await signIn(browser, ACCOUNT.email, ACCOUNT.password);
			await openSite(browser, siteName);
			return browser;
		}

		it('the site page cannot be reached again, by history or by address: both lead to the sign-in page', async () => {
			fakes = await startFakes({ fixture: sitesWorld(), port: FAKES_PORT });
			const browser = await signedInOn(SITES[0].name);
			await waitForText(browser, '.selection-card h4', 'Select your Product collection');
			await browser.$('button.log-out').click();
			await waitForPath(browser, '/login');
			const since = fakes.requests.length;

			// Back in history, as the webview's own menu would go: the entry before, the site page's, ends on the sign-in page.
			const entry = () =>
				browser.execute(() => (history.state as Record<string, number> | null)?.['sveltekit:history'] ?? Number.NaN);
			const last = await entry();
			await browser.execute(() => history.back());
			await browser.waitUntil(async () => (await entry()) === last - 1 && (await pathOf(browser)) === '/login', {
				timeoutMsg: 'going back did not end on the sign-in page'
			});
			// A full load of the address.
			await browser.execute(() => location.assign('/app/site'));
			await waitForPath(browser, '/login');

			const after = fakes.requests.slice(since);
			expect(after.filter(ACCOUNT_ADMIN)).toEqual([]);
			expect(after.filter(WEBFLOW)).toEqual([]);
			expect(await textsOf(browser, '.sync-products-grid, .selection-card, .site-card')).toEqual([]);
		});

		it('with a keyring that stopped answering: ends on the sign-in page, signs out at the shop, and says the keyring could not be cleared', async () => {
			fakes = await startFakes({ fixture: sitesWorld(), port: FAKES_PORT });
			const browser = await signedInOn(SITES[0].name);
			await waitForText(browser, '.selection-card h4', 'Select your Product collection');
			const sessions = fakes.shop('kestrova-app').sessions;
			expect(sessions.size).toBe(1);
			const [signedIn] = [...sessions.keys()];
			bus.pause();
			onTestFinished(() => bus.resume());

			await browser.$('button.log-out').click();

			// All of it while the keyring is still stopped, within a wait far beyond the host's 2 s on each keyring
			// call and well short of the bus's own time-out (about 25 s) on a call that nobody answers.
			await waitForPath(browser, '/login', STOPPED_KEYRING_WAIT_MS);
			await browser.waitUntil(async () => !sessions.has(signedIn!), {
				timeout: STOPPED_KEYRING_WAIT_MS,
				timeoutMsg: 'the shop was not told of the sign-out'
			});
			await waitForText(
				browser,
				'.notice--error',
				"Logged out, but the desktop's keyring is unavailable and could not be cleared: unlock or start it, then sign in and log out again",
				STOPPED_KEYRING_WAIT_MS
			);
			await app!.screenshot('pages-logout-keyring');
		});

		it('a running "Sync now" writes nothing more to Webflow, and the next sync repairs what it left', async () => {
			fakes = await startFakes({ fixture: sitesWorld(), port: FAKES_PORT });
			const browser = await launch();
			await writeStores(app!.home, {
				'webflow/wf-site-1.json': {
					collection_settings: storedSettings({ product: 'wf-1-products', vendor: 'wf-1-vendors', collection: 'wf-1-collections' })
				}
			});
			await waitForPath(browser, '/login');
			await signIn(browser, ACCOUNT.email, ACCOUNT.password);
			await openSite(browser, SITES[0].name);
			await waitForText(browser, '.sync-products-grid button', 'Sync now');
			// Every creation is held until the sign-out is over, so the run is still writing when "Log out" is clicked.
			let release = (): void => {};
			const held = new Promise<void>((done) => (release = done));
			fakes.injectFault({ host: 'webflow.localhost', method: 'POST', until: held });
			await clickText(browser, 'Sync now');
			await watchLoader(browser, (seen) => seen.some((text) => text.startsWith('CREATING')), 60_000);

			const writesBefore = fakes.requests.filter(WEBFLOW_WRITE).length;
			await browser.$('button.log-out').click();
			await waitForPath(browser, '/login');
			release();
			fakes.clearFaults();

			// Signed in again, the next sync of the site starts once the ended one is over; until then nothing is written.
			await signIn(browser, ACCOUNT.email, ACCOUNT.password);
			await openSite(browser, SITES[0].name);
			await waitForText(browser, '.sync-products-grid button', 'Sync now');
			const beforeNext = fakes.requests.length;
			await clickText(browser, 'Sync now');
			const shown = await watchLoader(browser, async () => (await textsOf(browser, '.sync-products-grid')).length > 0, 60_000);

			expect(shown).toContain('SYNCED!');
			// At most the write under way at the click was still answered; the old run sent nothing after it.
			expect(fakes.requests.slice(0, beforeNext).filter(WEBFLOW_WRITE).length - writesBefore).toBeLessThanOrEqual(1);
			const holdings = site1Holdings(fakes);
			expect(holdings).toEqual(SITE1_SYNCED);
			expect(holdings.vendors).toHaveLength(4);
		});
	});
});
