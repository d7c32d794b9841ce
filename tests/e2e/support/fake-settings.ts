// The build settings of an executable that the pages' end-to-end tests (and the demo) run against: the remote
// services are the local fakes, the release description is the local release server's, and the update key is a
// test key made for that build. The addresses are fixed when the interface is built, so the ports are fixed too.
// They lie below Linux's ephemeral range (32768-60999), where an outgoing connection could hold them.
// KESTROVA_E2E_FAKES_PORT and KESTROVA_E2E_RELEASE_PORT move them, so two checkouts can test side by side; the
// build and the tests must see the same values (tools/test.sh hands one environment to both).
import { demoFixture } from '../../fakes/fixture';

export const FAKES_PORT = Number(process.env.KESTROVA_E2E_FAKES_PORT) || 27443;
export const RELEASE_PORT = Number(process.env.KESTROVA_E2E_RELEASE_PORT) || 27444;
export const RELEASE_HOST = `assets.localhost:${RELEASE_PORT}`;
export const DASHBOARD_URL = 'https://dashboard.localhost/dashboard';

/** KESTROVA_* settings for a build against the fakes; `pubkey` is the base64 of the update key's public file. */
export function fakeBuildSettings(pubkey: string): Record<string, string> {
	const account = demoFixture().shops['kestrova-app']!;
	return {
		KESTROVA_ACCOUNT_SHOP_STORE: 'kestrova-app',
		KESTROVA_ACCOUNT_STOREFRONT_TOKEN: account.storefrontToken,
		KESTROVA_ACCOUNT_ADMIN_TOKEN: account.adminToken ?? '',
		KESTROVA_SHOP_DOMAIN: `localhost:${FAKES_PORT}`,
		KESTROVA_WEBFLOW_API_BASE: `https://webflow.localhost:${FAKES_PORT}/v2`,
		KESTROVA_DASHBOARD_URL: DASHBOARD_URL,
		KESTROVA_TRAY_ICON_URL: `https://${RELEASE_HOST}/icon.png`,
		KESTROVA_UPDATE_ENDPOINT: `https://${RELEASE_HOST}/version.json`,
		KESTROVA_UPDATE_PUBKEY: pubkey,
		KESTROVA_FONT_CSS_URL: ''
	};
}

/**
 * Whether the executable under test was built with these settings. The build reads them from the environment, and
 * ctest hands the same environment to the tests.
 */
function builtAgainstFakes(env: NodeJS.ProcessEnv = process.env): boolean {
	return env.KESTROVA_SHOP_DOMAIN === `localhost:${FAKES_PORT}` && !!env.KESTROVA_UPDATE_PUBKEY && !!env.KESTROVA_E2E_UPDATE_KEY;
}

/**
 * Stops a suite that drives the app against the fakes when the executable is not the test build: its pages would
 * talk to the real services, and a suite that skipped itself would count as passed.
 */
export function requireFakesBuild(env: NodeJS.ProcessEnv = process.env): void {
	if (builtAgainstFakes(env)) return;
	throw new Error(
		'The executable under test was not built against the local fakes (or this run lacks their settings): build and ' +
			'test as tools/test.sh does, with `eval "$(npx tsx tests/e2e/support/print-settings.ts out-test/e2e-key)"` ' +
			`before cmake and ctest, and the same KESTROVA_E2E_FAKES_PORT (now ${FAKES_PORT}) for both.`
	);
}
