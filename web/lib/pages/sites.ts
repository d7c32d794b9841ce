// The sites page's data: the user's sites with a Webflow client for each whose token is found, and an auto-sync
// controller with its switch for each whose collection settings are complete; the grid's pages.
import type { SiteRecord } from '$lib/shop/site-records';
import type { WebflowSite } from '$lib/webflow/site';

/** Cards on one page of the grid (two rows of three). */
export const SITES_PER_PAGE = 6;

export const sitesText = {
	loading: 'Loading sites...',
	failed: 'Could not load your sites, try again'
} as const;

/** The site file's key of the site's own auto-sync switch; nothing stored means on. */
export const AUTO_SYNC_KEY = 'isAutoSyncEnabled';

/** A site's auto-sync controller, as far as the pages use it. */
export interface AutoSyncController {
	enableAutoSync(): Promise<unknown>;
}

/** A site record with what the sites page adds to it. */
export interface SiteCard extends SiteRecord {
	autoSyncStore?: AutoSyncController;
	canBeAutosynced?: boolean;
	isAutoSyncEnabled?: boolean;
}

export interface SitesSteps {
	/** Aborted when the account signs out: from then on the load stores nothing, on the records or in the cache. */
	account: AbortSignal;
	/** The user's sites; null without a valid sign-in. */
	loadSites(): Promise<SiteRecord[] | null>;
	getCachedWebflowSite(siteId: string): Promise<WebflowSite | null>;
	fetchSiteToken(siteId: string): Promise<string | null>;
	/** Caches the token unless `account` is aborted by the time the cache gets to it. */
	saveSiteToken(siteId: string, token: string, account: AbortSignal): Promise<void>;
	makeSite(token: string, siteId: string): WebflowSite;
	makeAutoSync(shopToken: string, shopStore: string, wfSite: WebflowSite, name: string): AutoSyncController;
}

/** Throws once the account has signed out: what a step brings back after that belongs to no one signed in. */
function stillSignedIn(steps: SitesSteps): void {
	if (steps.account.aborted) throw new Error('Signed out while the sites were loading');
}

/** A client for the site: from the token cache, else from a token that the shop holds (then cached). */
async function clientFor(siteId: string, steps: SitesSteps): Promise<WebflowSite | null> {
	const cached = await steps.getCachedWebflowSite(siteId);
	stillSignedIn(steps);
	if (cached) return cached;
	const token = await steps.fetchSiteToken(siteId);
	stillSignedIn(steps);
	if (!token) return null;
	const site = steps.makeSite(token, siteId);
	await steps.saveSiteToken(siteId, token, steps.account);
	stillSignedIn(steps);
	return site;
}

/**
 * Loads the sites, one after the other, adding to each record (the account client's own) what the grid needs. A
 * site without a token gets nothing and shows "Not connected". A record that has a controller from an earlier load
 * keeps it (it may be running, and the global icon stops the records' controllers). Throws when there is no list
 * (no valid sign-in), a lookup or file read fails, or the account signs out meanwhile; sites handled before keep
 * what they got, but nothing is added after a sign-out.
 */
export async function loadSiteCards(steps: SitesSteps): Promise<SiteCard[]> {
	const sites = await steps.loadSites();
	stillSignedIn(steps);
	if (!sites) throw new Error('No site list without a valid sign-in');
	for (const record of sites as SiteCard[]) {
		const siteId = record.project_id ?? '';
		const site = await clientFor(siteId, steps);
		if (!site) continue;
		record.wfSite = site;
		const complete = await site.hasCompleteSettings();
		stillSignedIn(steps);
		if (!complete) continue;
		record.autoSyncStore ??= steps.makeAutoSync(
			record.shopify_token ?? '',
			record.shopify_domain ?? '',
			site,
			record.name ?? ''
		);
		record.canBeAutosynced = true;
		const stored = await site.fileKVStore.get<boolean>(AUTO_SYNC_KEY);
		stillSignedIn(steps);
		record.isAutoSyncEnabled = stored ?? true;
	}
	return sites;
}

/** Where the sites page stands: loading the list, showing it (or "No sites"), or showing that the load failed. */
export type SitesPhase = 'loading' | 'shown' | 'failed';

/**
 * Whether a return to the sites page by the logo (the page stays mounted) loads the list again: after a failed load,
 * and when the account had no sites, since one may have been added since.
 */
export function loadsAgainOnReturn(phase: SitesPhase, siteCount: number): boolean {
	return phase === 'failed' || (phase === 'shown' && siteCount === 0);
}

/** A switch toggled: the record follows at once; the site file is written without waiting. */
export function setAutoSyncSwitch(record: SiteCard, on: boolean): void {
	record.isAutoSyncEnabled = on;
	record.wfSite?.fileKVStore.set(AUTO_SYNC_KEY, on).catch((error: unknown) => console.error(error));
}

export function switchedOnCount(sites: SiteCard[]): number {
	return sites.filter((site) => site.isAutoSyncEnabled === true).length;
}

/** The list cut, in order, into pages of six; the last may be shorter. */
export function pagesOf<T>(list: T[], size = SITES_PER_PAGE): T[][] {
	const pages: T[][] = [];
	for (let start = 0; start < list.length; start += size) pages.push(list.slice(start, start + size));
	return pages;
}

/** How many blank cards fill a page of the grid up to six cells. */
export function blankCardsFor(page: unknown[]): number {
	return Math.max(0, SITES_PER_PAGE - page.length);
}
