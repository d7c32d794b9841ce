// The site page's first step: find a Webflow token for the site that it may use, from the token cache or from the
// account shop. A token from the shop must carry the CMS scopes before it is cached and used; one that Webflow
// refuses outright (revoked, or its app removed) is a token problem as well, and leaves the cache.
import { TokenRefusedError } from '$lib/webflow/refused-token';
import type { WebflowSite } from '$lib/webflow/site';

export const tokenCheckText = {
	checking: 'Checking Webflow token...',
	permissions: 'Checking permissions...',
	noToken: "Seems your site doesn't have a valid Webflow token, reauthorize the site from the dashboard",
	noScopes:
		"Seems your site token doesn't have all necessary permissions to create CMS items, reauthorize the site from the dashboard",
	failed: 'Could not check the Webflow token, try again'
} as const;

/** What the site page shows of the check. */
export interface TokenCheckView {
	/** The checking view (loading picture, message line, error line) is up. */
	checking: boolean;
	message: string;
	error: string;
	/** "Authorize": the token is missing or lacks scopes; the dashboard must fix it. */
	authorize: boolean;
	/** "Try again": the check itself could not run (a service out of reach, or failing). */
	retry: boolean;
	/** The usable client, once found. */
	wfSite?: WebflowSite;
}

export interface TokenCheckSteps {
	/** Aborted when the account signs out: the check then ends where it is, showing and storing nothing more. */
	account: AbortSignal;
	getCachedWebflowSite(siteId: string): Promise<WebflowSite | null>;
	fetchSiteToken(siteId: string): Promise<string | null>;
	makeSite(token: string, siteId: string): WebflowSite;
	/** Caches the token unless `account` is aborted by the time the cache gets to it. */
	saveSiteToken(siteId: string, token: string, account: AbortSignal): Promise<void>;
	/** Drops the site's cached token when it is `token`. */
	dropSiteToken(siteId: string, token: string): Promise<void>;
}

export const idleTokenCheck = (): TokenCheckView => ({ checking: false, message: '', error: '', authorize: false, retry: false });

/**
 * Runs the check for the site `siteId`; `show` receives each change of the view. Once the account has signed out,
 * nothing more is shown or stored.
 */
export async function checkSiteToken(
	siteId: string,
	steps: TokenCheckSteps,
	showing: (change: Partial<TokenCheckView>) => void
): Promise<void> {
	const { account } = steps;
	const show = (change: Partial<TokenCheckView>) => {
		if (!account.aborted) showing(change);
	};
	show({ checking: true, authorize: false, retry: false, error: '', message: tokenCheckText.checking });
	try {
		const cached = await steps.getCachedWebflowSite(siteId);
		if (account.aborted) return;
		if (cached) {
			show({ message: '', checking: false, wfSite: cached });
			return;
		}
		const token = await steps.fetchSiteToken(siteId);
		if (account.aborted) return;
		if (!token) {
			show({ message: '', error: tokenCheckText.noToken, authorize: true });
			return;
		}
		const site = steps.makeSite(token, siteId);
		show({ message: tokenCheckText.permissions });
		let valid: boolean;
		try {
			valid = await site.isValidToken();
		} catch (error) {
			if (!(error instanceof TokenRefusedError)) throw error;
			console.error(error);
			// The site's card may have cached it meanwhile.
			await steps.dropSiteToken(siteId, token);
			show({ message: '', error: tokenCheckText.noToken, authorize: true });
			return;
		}
		if (account.aborted) return;
		if (!valid) {
			show({ message: '', error: tokenCheckText.noScopes, authorize: true });
			return;
		}
		await steps.saveSiteToken(siteId, token, account);
		show({ message: '', checking: false, wfSite: site });
	} catch (error) {
		console.error(error);
		show({ message: '', error: tokenCheckText.failed, retry: true });
	}
}
