// The user's sites as the account shop keeps them: metaobjects whose fields become the members of a site record.
import type { WebflowSite } from '$lib/webflow/site';

/** One site of the user; each field of its metaobject becomes a member, JSON-decoded when it parses. */
export interface SiteRecord {
	/** The Webflow site id. */
	project_id?: string;
	/** Store name of the user's shop. */
	shopify_domain?: string;
	/** Storefront token of the user's shop. */
	shopify_token?: string;
	name?: string;
	plan?: string;
	preview_url?: string;
	webflow_short_name?: string;
	/** Added by the sites page. */
	wfSite?: WebflowSite | null;
	[member: string]: unknown;
}

export interface MetaobjectField {
	key: string;
	value: string | null;
}

/** A field's value decoded as JSON when it parses, the text itself otherwise; no value gives null. */
export function decodeFieldValue(value: string | null | undefined): unknown {
	if (value === null || value === undefined) return null;
	try {
		return JSON.parse(value);
	} catch {
		return value;
	}
}

export function siteRecordOf(fields: MetaobjectField[]): SiteRecord {
	const record: SiteRecord = {};
	for (const { key, value } of fields) record[key] = decodeFieldValue(value);
	return record;
}

/** The ids of the customer's "sites" metafield value: a JSON list; absent or empty gives none. */
export function siteIdsOf(value: string | null | undefined): string[] {
	if (!value) return [];
	const ids: unknown = JSON.parse(value);
	if (!Array.isArray(ids)) throw new Error('The customer\'s "sites" value is not a list');
	return ids as string[];
}
