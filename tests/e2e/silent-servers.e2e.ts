// When a server goes silent (it takes the request and then sends nothing), no loader waits for good: the host gives
// up on a transfer that has received nothing for a while, and the start page, the sites loader and the sync loader
// each leave with a notice.
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import { startFakes, type Fakes } from '../fakes/server';
import { launchApp, type App, type Browser } from './harness';
import { FAKES_PORT, requireFakesBuild } from './support/fake-settings';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';
import { startReleaseServer } from './support/release-server';
import { clickText, openSite, signIn, textsOf, waitForPath, waitForText, writeStores } from './support/pages';
import { ACCOUNT, SITES, sitesWorld, storedSettings } from './support/sites-world';

const ACCOUNT_SHOP = 'kestrova-app.localhost';
const WEBFLOW = 'webflow.localhost';
/** Far longer than any loader may wait: the server stays silent until the host gives up. */
const SILENCE_MS = 120_000;
/** How long each loader may take to leave, from the request that went unanswered. */
const WITHIN_MS = 40_000;
/**
 * How long the start may take, from its update check, to the sign-in page when the release server and the account
 * shop are both silent: the update check's own bound, then the host's give-up on the sign-in check (two give-ups of
 * the host would take a minute).
 */
const START_WITHIN_MS = 50_000;
/** A test: its launches and the silence it waits out. */
const TEST_MS = 150_000;

requireFakesBuild();

describe('the loaders, when a server goes silent', () => {
	let bus: KeyringBus;
	let fakes: Fakes;
	let app: App | undefined;
	let browser: Browser;

	beforeAll(async () => {
		[bus, fakes] = await Promise.all([startKeyringBus(), startFakes({ fixture: sitesWorld(), port: FAKES_PORT })]);
	});

	afterEach(() => {
		fakes.clearFaults();
	});

	afterAll(async () => {
		await app?.stop();
		await fakes?.close();
		await bus?.stop();
	});

	async function launch(): Promise<Browser> {
		app = await launchApp({ ...bus.env, SSL_CERT_FILE: fakes.caFile });
		browser = app.browser;
		return browser;
	}

	it('start page: the sign-in check leaves for the sign-in page, which says the account service was not reached', async () => {
		// A stored sign-in, so that the start asks the account shop.
		await launch();
		await waitForPath(browser, '/login');
		await signIn(browser, ACCOUNT.email, ACCOUNT.password);
		await waitForPath(browser, '/app');
		await app!.stop();
		app = undefined;
		fakes.injectFault({ host: ACCOUNT_SHOP, path: '/api/2024-01/graphql.json', delayMs: SILENCE_MS, times: 1 });

		await launch();

		await waitForText(browser, '.loader p', 'CHECKING LOGIN STATUS...');
		await waitForPath(browser, '/login', WITHIN_MS);
		await waitForText(browser, '.notice--error', 'Could not reach the account service, try again');
		expect(await textsOf(browser, '.loader')).toEqual([]);
	}, TEST_MS);

	it('start page: a silent update check gives way to the sign-in check well before the host gives it up', async () => {
		const release = await startReleaseServer(fakes.authority);
		onTestFinished(() => release.close());
		release.answer = () => ({ status: 200, after: new Promise(() => {}) });
		await app!.stop();
		app = undefined;
		fakes.injectFault({ host: ACCOUNT_SHOP, path: '/api/2024-01/graphql.json', delayMs: SILENCE_MS, times: 1 });

		await launch();
		await release.requested('/version.json');

		await waitForPath(browser, '/login', START_WITHIN_MS);
		await waitForText(browser, '.notice--error', 'Could not reach the account service, try again');
	}, TEST_MS);

	it('sites loader: leaves with a notice and a retry', async () => {
		// Demo Site 1 is set up, so the next test can sync it at once.
		await writeStores(app!.home, {
			'webflow/wf-site-1.json': {
				collection_settings: storedSettings({ product: 'wf-1-products', vendor: 'wf-1-vendors', collection: 'wf-1-collections' })
			}
		});
		fakes.injectFault({ host: ACCOUNT_SHOP, path: '/admin/api/2023-10/graphql.json', delayMs: SILENCE_MS, times: 1 });

		await signIn(browser, ACCOUNT.email, ACCOUNT.password);

		await waitForPath(browser, '/app');
		await waitForText(browser, '.loader p', 'LOADING SITES...');
		await waitForText(browser, '.notice--error', 'Could not load your sites, try again', WITHIN_MS);
		expect(await textsOf(browser, '.loader')).toEqual([]);
		await clickText(browser, 'Try again');
		await waitForText(browser, '.site-card h5', SITES[0].name);
	}, TEST_MS);

	it('sync loader: leaves with a notice, and the panel is back', async () => {
		await openSite(browser, SITES[0].name);
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
		fakes.injectFault({ host: WEBFLOW, method: 'GET', path: /\/items/, delayMs: SILENCE_MS, times: 1 });

		await clickText(browser, 'Sync now');

		await waitForText(browser, '.loader p', /^FETCHING WEBFLOW ITEMS/);
		await waitForText(
			browser,
			'.notice--error',
			/^Sync failed: request to https:\/\/webflow\.localhost:\d+\/v2\/collections\/.+ failed: \S.*\. Try again$/,
			WITHIN_MS
		);
		expect(await textsOf(browser, '.loader')).toEqual([]);
		await waitForText(browser, '.sync-products-grid button', 'Sync now');
	}, TEST_MS);
});
