// Each site's Webflow token: looked up in the account shop (Admin API, metaobject "token-{siteId}" of type
// "tokens") and then cached in the operating system's credential store, one map of "tokens/{siteId}" → token in a
// single entry, so sign-out can drop them all at once. An earlier installation kept the same map in the plain file
// "stores/sites"; its tokens are moved into the credential store once, and the file is emptied.
import { appSettings } from '$lib/settings';
import { FileKVStore } from '$lib/store/file-kv-store';
import { postJson } from '$lib/store/http';
import { deleteCredential, getCredential, setCredential } from '$lib/host/credentials';
import { WebflowSite } from './site';

/** The credential-store entry that holds the cache. */
export const TOKEN_CACHE_ENTRY = 'tokens';
const OLD_FILE_NAME = 'sites';

type TokenMap = Record<string, string>;

const keyOf = (siteId: string) => `tokens/${siteId}`;

export interface AdminAnswer<T = unknown> {
	data?: T | null;
	errors?: unknown;
}

/** The account shop's Admin API; GraphQL errors come back in the answer, not as a failure. */
export function adminQuery<T = unknown>(document: string, variables: object = {}): Promise<AdminAnswer<T>> {
	const url = `https://${appSettings.accountShopStore}.${appSettings.shopDomain}/admin/api/2023-10/graphql.json`;
	return postJson(url, {
		headers: { 'content-type': 'application/json', 'X-Shopify-Access-Token': appSettings.accountAdminToken },
		body: JSON.stringify({ query: document, variables })
	});
}

export const SITE_TOKEN_QUERY = `query SiteToken($handle: String!) {
  token: metaobjectByHandle(handle: {type: "tokens", handle: $handle}) {
    token: field(key: "token") {
      value
    }
  }
}`;

interface SiteTokenData {
	token?: { token?: { value?: string | null } | null } | null;
}

/** The site's token as the account shop holds it, or null when it holds none. */
export async function fetchSiteToken(siteId: string): Promise<string | null> {
	const answer = await adminQuery<SiteTokenData>(SITE_TOKEN_QUERY, { handle: `token-${siteId}` });
	return answer?.data?.token?.token?.value ?? null;
}

async function readTokens(): Promise<TokenMap> {
	const text = await getCredential(TOKEN_CACHE_ENTRY);
	return text ? (JSON.parse(text) as TokenMap) : {};
}

function writeTokens(tokens: TokenMap): Promise<void> {
	return setCredential(TOKEN_CACHE_ENTRY, JSON.stringify(tokens));
}

async function takeOverOldFile(): Promise<void> {
	const file = new FileKVStore(OLD_FILE_NAME);
	if (!(await file.exists())) return;
	const tokens = await readTokens();
	let changed = false;
	for (const [key, value] of await file.entries()) {
		if (!key.startsWith('tokens/') || typeof value !== 'string' || value === '' || tokens[key]) continue;
		tokens[key] = value;
		changed = true;
	}
	if (changed) await writeTokens(tokens);
	await file.clear();
}

// The cache's operations run one after another; the first of a run takes over the old file (tried again by the
// next use when it fails).
let takenOver: Promise<void> | null = null;
let queue: Promise<unknown> = Promise.resolve();

function cacheStep<T>(step: () => Promise<T>): Promise<T> {
	const result = queue.then(async () => {
		takenOver ??= takeOverOldFile().catch((error: unknown) => {
			takenOver = null;
			throw error;
		});
		await takenOver;
		return step();
	});
	queue = result.catch(() => undefined);
	return result;
}

/** A client made from the cached token, or null when no token is cached for the site. */
export function getCachedWebflowSite(siteId: string): Promise<WebflowSite | null> {
	return cacheStep(async () => {
		const token = (await readTokens())[keyOf(siteId)];
		return typeof token === 'string' && token !== '' ? new WebflowSite(token, siteId) : null;
	});
}

/**
 * Caches the site's token, replacing an earlier one; other sites' tokens stay. With `account`, nothing is written
 * once it is aborted (the account signed out) by the time the write's turn comes: the sign-out's clearing may be
 * queued before it.
 */
export function saveSiteToken(siteId: string, token: string, account?: AbortSignal): Promise<void> {
	return cacheStep(async () => {
		if (account?.aborted) return;
		const tokens = await readTokens();
		if (account?.aborted) return;
		tokens[keyOf(siteId)] = token;
		await writeTokens(tokens);
	});
}

/** Drops the site's cached token when it is `token`: one cached since (a mended one) stays. */
export function dropSiteToken(siteId: string, token: string): Promise<void> {
	return cacheStep(async () => {
		const tokens = await readTokens();
		if (tokens[keyOf(siteId)] !== token) return;
		delete tokens[keyOf(siteId)];
		await writeTokens(tokens);
	});
}

/** Drops every cached token. */
export function clearSiteTokens(): Promise<void> {
	return cacheStep(async () => {
		await deleteCredential(TOKEN_CACHE_ENTRY);
		const file = new FileKVStore(OLD_FILE_NAME);
		if (await file.exists()) await file.clear();
	});
}
