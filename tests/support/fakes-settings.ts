// The build settings the integration suites run the web modules with: the remote services are the local fakes on
// the port that the suite's config chose, and the account shop's tokens are those of the demo fixture.
import { demoFixture } from '../fakes/fixture.ts';
import type { AppSettings } from '../../web/lib/settings';

export const ACCOUNT_STORE = 'kestrova-app';

export function fakeAppSettings(port: number): AppSettings {
	const account = demoFixture().shops[ACCOUNT_STORE]!;
	return {
		accountShopStore: ACCOUNT_STORE,
		accountStorefrontToken: account.storefrontToken,
		accountAdminToken: account.adminToken ?? '',
		shopDomain: `localhost:${port}`,
		webflowApiBase: `https://webflow.localhost:${port}/v2`,
		dashboardUrl: 'https://dashboard.localhost/dashboard',
		trayIconUrl: `https://assets.localhost:${port}/icon.png`
	};
}

/** The port the fakes must listen on for this run (set by the suite's config). */
export function fakesPort(): number {
	const port = Number(process.env.KESTROVA_FAKES_PORT);
	if (!port) throw new Error('KESTROVA_FAKES_PORT is not set: run the suite through its vitest config');
	return port;
}
