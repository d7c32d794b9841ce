// The sites page's steps as the application runs them: the account's site list, the token cache and the account
// shop's token lookup, and a new Webflow client and auto-sync controller for each site. The account's signal is
// taken when the steps are made, that is when the load starts.
import { accountSignal } from '$lib/shop/sign-out';
import type { StorefrontClient } from '$lib/shop/storefront';
import { createAutoSyncStore } from '$lib/sync/auto-sync';
import { WebflowSite } from '$lib/webflow/site';
import { fetchSiteToken, getCachedWebflowSite, saveSiteToken } from '$lib/webflow/tokens';
import type { SitesSteps } from './sites';

export function accountSitesSteps(account: StorefrontClient): SitesSteps {
	return {
		account: accountSignal(),
		loadSites: () => account.loadSites(),
		getCachedWebflowSite,
		fetchSiteToken,
		saveSiteToken,
		makeSite: (token, siteId) => new WebflowSite(token, siteId),
		makeAutoSync: createAutoSyncStore
	};
}
