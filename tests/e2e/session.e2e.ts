// The sign-in check at the start, through the real window: a stored sign-in that has expired, and one that the
// account shop cannot be asked about. The keyring outlives each launch of the app, as the user's does.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startFakes, type Fakes } from '../fakes/server';
import { launchApp, type App, type Browser } from './harness';
import { FAKES_PORT, requireFakesBuild } from './support/fake-settings';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';
import { textsOf, waitForPath, waitForText } from './support/pages';
import { ACCOUNT, sitesWorld } from './support/sites-world';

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
});
