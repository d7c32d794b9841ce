// The keyboard on the main road through the real window, against the local fakes: where the focus goes when a
// button swaps the content it sat in for new content (the wizard's steps, "Sync now", "Collections Settings"), and
// the focus rings of the site cards and the selects. Each test goes on from where the one before left the window.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakes, type Fakes } from '../fakes/server';
import { launchApp, type App, type Browser } from './harness';
import { FAKES_PORT, requireFakesBuild } from './support/fake-settings';
import {
	focusByKeyboard,
	focusedName,
	focusIsIn,
	focusRing,
	pressButton,
	ringClipping,
	waitForSwap
} from './support/focus';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';
import { choose, openSite, signIn, waitForPath, waitForText } from './support/pages';
import { ACCOUNT, SITES, sitesWorld } from './support/sites-world';

requireFakesBuild();

/** A button pressed from the keyboard, the collection chosen first (if any), and the content that takes its place. */
interface Swap {
	press: string;
	choosing?: string;
	shows: string;
	/** The first control of the new content, by name. */
	first: string;
	picture: string;
	/** How long the swap may take: "Sync now" runs a whole sync first. */
	timeout?: number;
}

// A select's ring must stand out (3:1) from the select itself and from what lies around it.
async function expectSelectRing(browser: Browser, selector: string) {
	await browser.execute((s: string) => document.querySelector<HTMLElement>(s)!.focus(), selector);
	const ring = await focusRing(browser);
	expect(ring.style).toBe('solid');
	expect(ring.width).toBeGreaterThanOrEqual(2);
	expect(ring.againstOwn).toBeGreaterThanOrEqual(3);
	expect(ring.againstAround).toBeGreaterThanOrEqual(3);
}

describe('the keyboard, on the main road', () => {
	let bus: KeyringBus;
	let fakes: Fakes;
	let app: App;
	let browser: Browser;

	beforeAll(async () => {
		[bus, fakes] = await Promise.all([startKeyringBus(), startFakes({ fixture: sitesWorld(), port: FAKES_PORT })]);
		app = await launchApp({ ...bus.env, SSL_CERT_FILE: fakes.caFile });
		browser = app.browser;
		await waitForPath(browser, '/login');
		await signIn(browser, ACCOUNT.email, ACCOUNT.password);
		await waitForPath(browser, '/app');
		await waitForText(browser, '.site-card h5', SITES[0].name);
	});

	afterAll(async () => {
		await app?.stop();
		await fakes?.close();
		await bus?.stop();
	});

	// The grid scrolls, so it clips what reaches out of it: the cards of its top row and of its outer columns.
	it.each([1, 3])('rings the site card in column %i of the top row whole', async (column) => {
		await focusByKeyboard(browser, `.site-card:nth-child(${column}) .site-preview`);
		expect(await focusedName(browser)).toBe(`Site Settings for ${SITES[column - 1]!.name}`);

		const { reach, clipped } = await ringClipping(browser);
		expect(reach).toBeGreaterThan(0);
		expect(clipped).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
		await app.screenshot(`focus-site-card-${column}`);
	});

	it("rings a selection card's select so that it stands out", async () => {
		await openSite(browser, SITES[0].name);
		await waitForText(browser, '.selection-card h4', 'Select your Product collection');

		await expectSelectRing(browser, '.selection-card select');
		await app.screenshot('focus-selection-select');
	});

	// Before each swap the focus is on the button pressed, which goes with the content it sat in. The focus must land
	// in the new content, so that the next Tab goes on there rather than from the top of the window.
	const swapsToTheAssociations: Swap[] = [
		{
			press: 'Confirm',
			choosing: 'Bad Products',
			shows: '.selection-card',
			first: 'Select your Product collection',
			picture: 'focus-after-refused-collection'
		},
		{
			press: 'Confirm',
			choosing: 'Products',
			shows: '.step form',
			first: 'Webflow field for SEO Title',
			picture: 'focus-after-confirm'
		}
	];
	const swapsFromTheAssociations: Swap[] = [
		{ press: 'Next Step', shows: '.selection-card', first: 'Select your Collections collection', picture: 'focus-after-next-step' },
		{
			press: 'Confirm',
			choosing: 'Collections',
			shows: '.selection-card',
			first: 'Select your Vendors collection',
			picture: 'focus-after-collections'
		},
		{ press: 'Confirm', choosing: 'Vendors', shows: '.sync-products-grid', first: 'Back to projects', picture: 'focus-after-vendors' },
		{ press: 'Sync now', shows: '.sync-products-grid', first: 'Back to projects', picture: 'focus-after-sync', timeout: 90_000 },
		{
			press: 'Collections Settings',
			shows: '.selection-card',
			first: 'Select your Product collection',
			picture: 'focus-after-collections-settings'
		}
	];

	async function swap({ press, choosing, shows, first, picture, timeout }: Swap) {
		if (choosing) await choose(browser, `main select`, choosing);
		await pressButton(browser, press);
		await waitForSwap(browser, shows, timeout);

		// The name read too, so that a failure tells where the focus went instead.
		expect({ in: await focusIsIn(browser, shows), focused: await focusedName(browser) }).toEqual({
			in: true,
			focused: expect.any(String)
		});
		await browser.keys(['Tab']);
		expect(await focusedName(browser)).toBe(first);
		await app.screenshot(picture);
	}

	it.each(swapsToTheAssociations)('$picture: $press moves the focus into $shows', swap);

	it("rings an association row's select so that it stands out", async () => {
		await expectSelectRing(browser, '[aria-label="Webflow field for SEO Title"]');
		await app.screenshot('focus-association-select');
	});

	it.each(swapsFromTheAssociations)('$picture: $press moves the focus into $shows', swap);
});
