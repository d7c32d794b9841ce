// The sign-in check at the start, through the real window: a stored sign-in that has expired, and one that the
// account shop cannot be asked about. The keyring outlives each launch of the app, as the user's does.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startFakes, type Fakes } from '../fakes/server';
import { launchApp, type App, type Browser } from './harness';
import { FAKES_PORT, requireFakesBuild } from './support/fake-settings';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';
import { textsOf, waitForPath, waitForText } from './support/pages';
import { ACCOUNT, sitesWorld } from './support/sites-world';

const SESSION_MS = 5000;

requireFakesBuild();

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

	/** Signs in through the page and ends that launch; resolves with when the sign-in expires. */
	async function signInAndQuit(): Promise<number> {
		const browser = await launch();
		await waitForPath(browser, '/login');
		await browser.$('#CustomerEmail').setValue(ACCOUNT.email);
		await browser.$('#CustomerPassword').setValue(ACCOUNT.password);
		await browser.$('#customer_login [type=submit]').click();
		await waitForPath(browser, '/app');
		const [session] = fakes!.shop('kestrova-app').sessions.values();
		await app!.stop();
		app = undefined;
		return Date.parse(session!.expiresAt);
	}

	it('sends a stored sign-in that has expired to the sign-in page, without asking the shop', async () => {
		const world = sitesWorld();
		world.shops['kestrova-app']!.sessionLifetimeMs = SESSION_MS;
		fakes = await startFakes({ fixture: world, port: FAKES_PORT });
		const expires = await signInAndQuit();
		await new Promise((done) => setTimeout(done, Math.max(0, expires - Date.now() + 500)));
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
});
