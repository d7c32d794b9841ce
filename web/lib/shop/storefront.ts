// The client of one shop's Storefront GraphQL API (2024-01). The one instance for the maker's account shop,
// `accountClient`, signs a customer in and out, keeps the sign-in record and lists the user's sites; instances for
// users' shops read their catalogues.
import { appSettings } from '$lib/settings';
import { FileKVStore } from '$lib/store/file-kv-store';
import { postJson } from '$lib/store/http';
import { clearSiteTokens } from '$lib/webflow/tokens';
import { CUSTOMER, CUSTOMER_SITES, SIGN_IN, SIGN_OUT, sitesDocument, sitesVariables } from './account-documents';
import { SessionRecord, isValidRecord, type AccessTokenRecord } from './session';
import { accountSignal, endAccountWork } from './sign-out';
import { siteIdsOf, siteRecordOf, type MetaobjectField, type SiteRecord } from './site-records';

export interface StorefrontOptions {
	/** The shop's storefront access token. */
	token: string;
	/** The shop's store name: its host is the store name, a dot and the shop domain. */
	store: string;
}

/** The customer as the shop returns it; callers only test whether one was returned. */
export interface CustomerRecord {
	displayName: string;
	email: string | null;
	id: string;
	firstName: string | null;
	lastName: string | null;
}

export interface UserError {
	field: string[] | null;
	message: string;
}

interface GraphqlAnswer<T> {
	data?: T | null;
	errors?: unknown;
}

interface SignInData {
	customerAccessTokenCreate: {
		customerAccessToken: AccessTokenRecord | null;
		customerUserErrors: UserError[];
	} | null;
}

interface CustomerSitesData {
	customer: { displayName: string; sites: { value: string } | null } | null;
}

export interface SignOutData {
	customerAccessTokenDelete: {
		deletedAccessToken: string | null;
		deletedCustomerAccessTokenId: string | null;
		userErrors: UserError[];
	} | null;
}

async function gotoRoute(route: string): Promise<void> {
	const { goto } = await import('$app/navigation');
	await goto(route);
}

function reportUnawaited(step: Promise<unknown>): void {
	step.catch((error: unknown) => console.error(error));
}

export class StorefrontClient {
	/** The catalogue reader's product lists, by locale tag, kept in memory only. */
	productsCache: Record<string, unknown> = {};
	/** When each of those lists was read, in milliseconds since the epoch. */
	productsCacheTime: Record<string, number> = {};
	options: StorefrontOptions;
	/** The shop's money format. */
	format?: string;
	/** The client's own store file, "stores/{store}-data.json". */
	store: FileKVStore;
	/** The site chosen on the sites page. */
	site?: SiteRecord;
	/** The list that `loadSites` made, kept until sign-out. */
	sites: SiteRecord[] = [];
	readonly #session: SessionRecord;
	/** Set by sign-out until the next sign-in: the stored record may not be gone yet, the sign-in is. */
	#signedOut = false;
	/** A sign-out could not clear the keyring: the next sign-in drops the cached tokens before anything else. */
	#tokensLeft = false;

	constructor(token: string, store: string) {
		this.options = { token, store };
		this.store = new FileKVStore(`${store}-data.json`);
		this.#session = new SessionRecord(this.store);
	}

	/**
	 * Sends a GraphQL document and returns the answer's `data`; without `data` it throws the answer's `errors`
	 * member unchanged.
	 */
	async query<T = Record<string, unknown>>(document: string, variables?: object): Promise<T> {
		const answer = await postJson<GraphqlAnswer<T>>(
			`https://${this.options.store}.${appSettings.shopDomain}/api/2024-01/graphql.json`,
			{
				headers: {
					'content-type': 'application/json',
					'X-Shopify-Storefront-Access-Token': this.options.token
				},
				body: JSON.stringify(variables === undefined ? { query: document } : { query: document, variables })
			}
		);
		if (answer?.data !== undefined && answer.data !== null) return answer.data;
		throw answer?.errors;
	}

	/** Signs in; a refusal throws the shop's `customerUserErrors` list and leaves the stored record alone. */
	async login(email: string, password: string): Promise<CustomerRecord | null> {
		const data = await this.query<SignInData>(SIGN_IN, { input: { email, password } });
		const result = data.customerAccessTokenCreate;
		if (!result) throw new Error('The shop did not sign the customer in');
		if (result.customerUserErrors.length > 0) throw result.customerUserErrors;
		if (this.#tokensLeft) {
			await clearSiteTokens();
			this.#tokensLeft = false;
		}
		await this.#session.write(result.customerAccessToken as AccessTokenRecord);
		this.#signedOut = false;
		return this.customer();
	}

	/**
	 * Whether the signed-in pages may show: a valid sign-in is stored and no sign-out came since it was made. Asks
	 * only the keyring, not the shop.
	 */
	async isSignedIn(): Promise<boolean> {
		if (this.#signedOut) return false;
		const record = await this.#session.read();
		return !this.#signedOut && isValidRecord(record);
	}

	/** The signed-in customer, or null without a valid sign-in or when the shop no longer accepts it. */
	async customer(): Promise<CustomerRecord | null> {
		const record = await this.#session.read();
		if (record) console.log(new Date(record.expiresAt));
		if (!record || !isValidRecord(record)) {
			reportUnawaited(this.#session.drop());
			return null;
		}
		const data = await this.query<{ customer: CustomerRecord | null }>(CUSTOMER, {
			customerAccessToken: record.accessToken
		});
		return data.customer;
	}

	/**
	 * The user's sites, in the account's order; null without a valid sign-in, and when a sign-out came while the
	 * shop was asked: a list that comes after it is not the next account's, and is not kept.
	 */
	async loadSites(): Promise<SiteRecord[] | null> {
		if (this.sites.length > 0) return this.sites;
		const account = accountSignal();
		const record = await this.#session.read();
		if (account.aborted) return null;
		if (!record || !isValidRecord(record)) {
			reportUnawaited(this.#session.drop());
			return null;
		}
		const { customer } = await this.query<CustomerSitesData>(CUSTOMER_SITES, {
			customerAccessToken: record.accessToken
		});
		if (account.aborted) return null;
		if (!customer) throw new Error('The shop no longer accepts the sign-in');
		const ids = siteIdsOf(customer.sites?.value);
		if (ids.length === 0) return [];

		const data = await this.query<Record<string, { fields: MetaobjectField[] } | null>>(
			sitesDocument(ids.length),
			sitesVariables(ids)
		);
		if (account.aborted) return null;
		this.sites = ids.map((id, i) => {
			const metaobject = data[`site_${i}`];
			if (!metaobject) throw new Error(`The shop does not show the site ${id}`);
			return siteRecordOf(metaobject.fields);
		});
		return this.sites;
	}

	/**
	 * Signs out: at once, the chosen site and the site list are forgotten and everything that runs for the account
	 * ends (a sync under way, auto-sync, lookups), and the sign-in page shows, whatever the keyring does; then the
	 * record and the cached Webflow tokens are dropped from the keyring and the shop is told. Settles with the shop's
	 * answer to the sign-out request (nothing when there was no record). When the keyring could not be cleared,
	 * `uncleared` gets the keyring's failure (the next sign-in drops the tokens left there first).
	 */
	async logout(
		navigate: (route: string) => unknown = gotoRoute,
		uncleared: (error: unknown) => void = (error) => console.error(error)
	): Promise<SignOutData | undefined> {
		this.#signedOut = true;
		this.site = undefined;
		// The sign-in the app holds: the shop is told of it even when the keyring cannot give it back.
		const held = this.#session.held;
		endAccountWork();
		// Said once, at the first keyring step that fails: a keyring that stopped answering fails each of them.
		let said = false;
		const notCleared = (error: unknown) => {
			this.#tokensLeft = true;
			if (said) return;
			said = true;
			uncleared(error);
		};
		// Queued in the token cache now, behind any write started before the sign-out and before any after it.
		this.deleteCache().catch(notCleared);
		await navigate('/login');
		let record = held;
		if (!record) {
			try {
				record = await this.#session.read();
			} catch (error) {
				notCleared(error);
			}
		}
		this.#session.drop().catch(notCleared);
		const signOut = record
			? this.query<SignOutData>(SIGN_OUT, { customerAccessToken: record.accessToken })
			: undefined;
		signOut?.catch(() => undefined);
		return signOut;
	}

	/** Forgets the site list at once and drops every cached Webflow token. */
	async deleteCache(): Promise<void> {
		this.sites = [];
		await clearSiteTokens();
	}
}

/** The maker's account shop, for the whole run. */
export const accountClient = new StorefrontClient(appSettings.accountStorefrontToken, appSettings.accountShopStore);
