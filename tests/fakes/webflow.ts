// The Webflow Data API v2 as the app uses it: sites with locales, collections and their schemas, items listed by
// page and locale, items created and updated live, token introspection. An item id stands for a group of locale
// variants, one fixture entry per locale: `POST .../items/live` makes an item in one locale (not linked to others),
// `POST .../items/bulk` with `cmsLocaleIds` makes one item id with a staged variant in each, `PATCH .../live` with
// a `cmsLocaleId` writes the live copy of that locale's variant of the item (404 when it has none, as for a deleted
// item; 409 when it is not live), and `POST .../items/publish` makes the staged variants of items live in the locales
// named (each variant's statuses and copies: webflow-items.ts).
// Bearer tokens, scopes and a per-token rate limit are enforced; item field data is checked against the
// collection's schema, and slugs are unique per collection and locale; requests are held to their documented forms
// (webflow-wire.ts). Answers have the shapes of the webflow-api package's types.
import type {
	WebflowCollectionFixture,
	WebflowFixture,
	WebflowItemFixture,
	WebflowSiteFixture,
	WebflowTokenFixture
} from './fixture';
import { BUILT_IN_FIELDS, CREATED_ON, wireCollection, wireItem, wireSite } from './webflow-answers';
import { liveFieldDataOf, publish, writeLive } from './webflow-items';
import {
	fitsType,
	itemBodyProblems,
	jsonOf,
	listingQuery,
	type BulkItemBody,
	type ItemBody,
	type PublishBody,
	type Problem
} from './webflow-wire';

export interface WebflowOptions {
	/** Requests per token per window (Webflow's default plan: 60 a minute). */
	rateLimit?: number;
	windowMs?: number;
	now?: () => number;
}

export interface WebflowState {
	fixture: WebflowFixture;
	rateLimit: number;
	windowMs: number;
	now: () => number;
	/** Per token: when its current window began and how many requests it has made in it. */
	windows: Map<string, { start: number; count: number }>;
	nextItem: number;
}

export function webflowState(fixture: WebflowFixture, options: WebflowOptions = {}): WebflowState {
	return {
		fixture,
		rateLimit: options.rateLimit ?? 60,
		windowMs: options.windowMs ?? 60_000,
		now: options.now ?? Date.now,
		windows: new Map(),
		nextItem: 1
	};
}

export interface WebflowRequest {
	method: string;
	/** Path and query, starting at "/v2". */
	path: string;
	authorization?: string;
	body: string;
}

export interface WebflowAnswer {
	status: number;
	headers: Record<string, string>;
	body: unknown;
}

class WebflowFailure extends Error {
	constructor(
		readonly status: number,
		readonly code: string,
		message: string,
		readonly details?: { param: string; description: string }[]
	) {
		super(message);
	}

	get body() {
		return { code: this.code, message: this.message, ...(this.details ? { details: this.details } : {}) };
	}
}

const notFound = (what = 'resource') =>
	new WebflowFailure(404, what === 'item' ? 'item_not_found' : 'resource_not_found', `Requested ${what} not found`);

const neverPublished = () =>
	new WebflowFailure(
		409,
		'conflict',
		"Conflict: Conflict with server data: Live PATCH updates can't be applied to items that have never been published"
	);

function requireScope(token: WebflowTokenFixture, scope: string): void {
	if (!token.scopes.includes(scope)) {
		throw new WebflowFailure(403, 'missing_scopes', `OAuthForbidden: You are missing the following scopes - ${scope}`);
	}
}

function siteOf(state: WebflowState, token: WebflowTokenFixture, siteId: string): WebflowSiteFixture {
	const site = state.fixture.sites.find((candidate) => candidate.id === siteId);
	if (!site) throw notFound('site');
	if (!token.siteIds.includes(site.id)) {
		throw new WebflowFailure(403, 'not_authorized', 'You are not authorized to access this site');
	}
	return site;
}

function collectionOf(
	state: WebflowState,
	token: WebflowTokenFixture,
	collectionId: string
): { site: WebflowSiteFixture; collection: WebflowCollectionFixture } {
	for (const site of state.fixture.sites) {
		const collection = site.collections.find((candidate) => candidate.id === collectionId);
		if (collection) return { site: siteOf(state, token, site.id), collection };
	}
	throw notFound('collection');
}

function checkFieldData(
	state: WebflowState,
	collection: WebflowCollectionFixture,
	fieldData: Record<string, unknown>,
	cmsLocaleId: string,
	self?: WebflowItemFixture
): void {
	const details: { param: string; description: string }[] = [];
	const fields = [...BUILT_IN_FIELDS, ...collection.fields];
	for (const [slug, value] of Object.entries(fieldData)) {
		const field = fields.find((candidate) => candidate.slug === slug);
		if (!field) {
			details.push({ param: slug, description: `Field not described in schema: ${slug}` });
		} else if (value === null && !field.isRequired) {
			continue;
		} else if (!fitsType(field.type, value)) {
			details.push({ param: slug, description: `Field '${slug}': Expected a value of type ${field.type}` });
		} else if ((field.type === 'Reference' || field.type === 'MultiReference') && 'collectionId' in field) {
			const target = state.fixture.sites.flatMap((s) => s.collections).find((c) => c.id === field.collectionId);
			const ids = field.type === 'Reference' ? [value as string] : (value as string[]);
			const missing = ids.filter((id) => !target?.items?.some((item) => item.id === id));
			if (missing.length > 0) {
				details.push({ param: slug, description: `Referenced item not found: ${missing.join(', ')}` });
			}
		}
	}
	for (const field of fields.filter((candidate) => candidate.isRequired)) {
		const value = fieldData[field.slug];
		if (value === undefined || value === null || value === '') {
			details.push({ param: field.slug, description: `Field '${field.slug}' is required` });
		}
	}
	const slug = fieldData.slug;
	if (typeof slug === 'string' && /[\s/?#]/.test(slug)) {
		details.push({ param: 'slug', description: `Field 'slug': Invalid slug '${slug}'` });
	}
	const taken = (collection.items ?? []).some(
		(item) => item !== self && item.cmsLocaleId === cmsLocaleId && item.fieldData.slug === slug
	);
	if (taken) details.push({ param: 'slug', description: `Unique value is already in database: '${slug}'` });
	refuse(details);
}

function refuse(details: Problem[]): void {
	if (details.length > 0) throw new WebflowFailure(400, 'validation_error', 'Validation Error', details);
}

function parseBody(body: string, kind: 'create' | 'update'): ItemBody;
function parseBody(body: string, kind: 'bulk'): BulkItemBody;
function parseBody(body: string, kind: 'publish'): PublishBody;
function parseBody(body: string, kind: 'create' | 'bulk' | 'update' | 'publish'): ItemBody | BulkItemBody | PublishBody {
	const parsed = jsonOf(body);
	if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
		throw new WebflowFailure(400, 'bad_request', 'Request body must be a JSON object');
	}
	refuse(itemBodyProblems(parsed, kind));
	return parsed as ItemBody;
}

const newItemId = (state: WebflowState) => (0x66000000 + state.nextItem++).toString(16).padEnd(24, '0');

function localeOf(site: WebflowSiteFixture, cmsLocaleId: string | undefined): string {
	const all = [site.locales.primary, ...site.locales.secondary];
	if (cmsLocaleId === undefined) return site.locales.primary.cmsLocaleId;
	if (!all.some((locale) => locale.cmsLocaleId === cmsLocaleId)) {
		throw new WebflowFailure(400, 'validation_error', 'Validation Error', [
			{ param: 'cmsLocaleId', description: `Unknown locale: ${cmsLocaleId}` }
		]);
	}
	return cmsLocaleId;
}

function route(state: WebflowState, token: WebflowTokenFixture, tokenText: string, request: WebflowRequest) {
	const url = new URL(request.path, 'https://webflow.invalid');
	const parts = url.pathname.replace(/^\/v2\/?/, '').split('/').filter(Boolean);
	const now = new Date(state.now()).toISOString();
	const at = (pattern: string, method: string) =>
		request.method === method &&
		parts.length === pattern.split('/').length &&
		pattern.split('/').every((piece, i) => piece.startsWith(':') || piece === parts[i]);

	if (at('token/introspect', 'GET')) {
		return {
			status: 200,
			body: {
				authorization: {
					id: `auth-${Object.keys(state.fixture.tokens).indexOf(tokenText) + 1}`,
					createdOn: CREATED_ON,
					lastUsed: now,
					grantType: 'authorization_code',
					rateLimit: state.rateLimit,
					scope: token.scopes.join(','),
					authorizedTo: { siteIds: token.siteIds, workspaceIds: [], userIds: [] }
				},
				application: {
					id: 'kestrova-app',
					description: 'Kestrova Desktop Syncer',
					homepage: 'https://kestrova.example',
					displayName: 'Kestrova'
				}
			}
		};
	}
	if (at('sites/:id', 'GET')) {
		requireScope(token, 'sites:read');
		return { status: 200, body: wireSite(siteOf(state, token, parts[1]!)) };
	}
	if (at('sites/:id/collections', 'GET')) {
		requireScope(token, 'cms:read');
		const site = siteOf(state, token, parts[1]!);
		return { status: 200, body: { collections: site.collections.map((c) => wireCollection(c, false)) } };
	}
	if (at('collections/:id', 'GET')) {
		requireScope(token, 'cms:read');
		return { status: 200, body: wireCollection(collectionOf(state, token, parts[1]!).collection, true) };
	}
	if (at('collections/:id/items', 'GET')) {
		requireScope(token, 'cms:read');
		const { site, collection } = collectionOf(state, token, parts[1]!);
		const { offset, limit, cmsLocaleIds, problems } = listingQuery(url);
		refuse(problems);
		const locales = cmsLocaleIds?.map((id) => localeOf(site, id)) ?? [site.locales.primary.cmsLocaleId];
		const all = (collection.items ?? []).filter((item) => locales.includes(item.cmsLocaleId));
		return {
			status: 200,
			body: { items: all.slice(offset, offset + limit).map(wireItem), pagination: { limit, offset, total: all.length } }
		};
	}
	if (at('collections/:id/items/live', 'POST')) {
		requireScope(token, 'cms:write');
		const { site, collection } = collectionOf(state, token, parts[1]!);
		const body = parseBody(request.body, 'create');
		const cmsLocaleId = localeOf(site, body.cmsLocaleId);
		const fieldData = body.fieldData ?? {};
		checkFieldData(state, collection, fieldData, cmsLocaleId);
		const item: WebflowItemFixture = {
			id: newItemId(state),
			cmsLocaleId,
			fieldData: fieldData as WebflowItemFixture['fieldData'],
			createdOn: now,
			lastUpdated: now,
			lastPublished: now,
			isArchived: body.isArchived ?? false,
			isDraft: false
		};
		(collection.items ??= []).push(item);
		return { status: 202, body: wireItem(item) };
	}
	if (at('collections/:id/items/bulk', 'POST')) {
		requireScope(token, 'cms:write');
		const { site, collection } = collectionOf(state, token, parts[1]!);
		const body = parseBody(request.body, 'bulk');
		const fieldData = body.fieldData ?? {};
		const locales = (body.cmsLocaleIds?.length ? body.cmsLocaleIds : [undefined]).map((id) => localeOf(site, id));
		for (const cmsLocaleId of locales) checkFieldData(state, collection, fieldData, cmsLocaleId);
		const id = newItemId(state);
		// Staged: the variants go live when they are next written live (or the site is published).
		const variants = locales.map(
			(cmsLocaleId): WebflowItemFixture => ({
				id,
				cmsLocaleId,
				fieldData: structuredClone(fieldData) as WebflowItemFixture['fieldData'],
				createdOn: now,
				lastUpdated: now,
				lastPublished: null,
				isArchived: body.isArchived ?? false,
				isDraft: body.isDraft ?? false
			})
		);
		(collection.items ??= []).push(...variants);
		return {
			status: 202,
			body: {
				id,
				cmsLocaleIds: locales,
				lastPublished: null,
				lastUpdated: now,
				createdOn: now,
				isArchived: body.isArchived ?? false,
				isDraft: body.isDraft ?? false,
				fieldData
			}
		};
	}
	if (at('collections/:id/items/publish', 'POST')) {
		requireScope(token, 'cms:write');
		const { site, collection } = collectionOf(state, token, parts[1]!);
		const body = parseBody(request.body, 'publish');
		const wanted = body.items ?? (body.itemIds ?? []).map((id) => ({ id, cmsLocaleIds: undefined }));
		const publishedItemIds: string[] = [];
		const errors: string[] = [];
		for (const { id, cmsLocaleIds } of wanted) {
			const locales = (cmsLocaleIds ?? [site.locales.primary.cmsLocaleId]).map((locale) => localeOf(site, locale));
			const variants = (collection.items ?? []).filter((item) => item.id === id && locales.includes(item.cmsLocaleId));
			if (variants.length < locales.length) {
				errors.push(`Item not found: ${id}`);
				continue;
			}
			for (const variant of variants) publish(variant, now);
			publishedItemIds.push(id);
		}
		return { status: 202, body: { publishedItemIds, errors } };
	}
	if (at('collections/:id/items/:item/live', 'PATCH')) {
		requireScope(token, 'cms:write');
		const { site, collection } = collectionOf(state, token, parts[1]!);
		const body = parseBody(request.body, 'update');
		const cmsLocaleId = localeOf(site, body.cmsLocaleId);
		const item = collection.items?.find((c) => c.id === parts[3] && c.cmsLocaleId === cmsLocaleId);
		if (!item) throw notFound();
		// A variant that is not live (made staged by the bulk creation, a draft) goes live by a publication first.
		const live = liveFieldDataOf(item);
		if (!live) throw neverPublished();
		checkFieldData(state, collection, { ...live, ...body.fieldData }, cmsLocaleId, item);
		// The body's isDraft is the staged copy's, which the live endpoints do not affect.
		writeLive(item, body.fieldData ?? {}, now);
		item.isArchived = body.isArchived ?? item.isArchived ?? false;
		return { status: 200, body: wireItem({ ...item, fieldData: liveFieldDataOf(item)! }) };
	}
	throw notFound('route');
}

/** Answers one request to the Webflow host. */
export function webflowRequest(state: WebflowState, request: WebflowRequest): WebflowAnswer {
	const tokenText = /^Bearer (.+)$/.exec(request.authorization ?? '')?.[1] ?? '';
	const token = state.fixture.tokens[tokenText];
	if (!token) {
		return { status: 401, headers: {}, body: { code: 'not_authorized', message: 'Request not authorized' } };
	}
	const now = state.now();
	let window = state.windows.get(tokenText);
	if (!window || now - window.start >= state.windowMs) {
		window = { start: now, count: 0 };
		state.windows.set(tokenText, window);
	}
	const headers: Record<string, string> = { 'x-ratelimit-limit': String(state.rateLimit) };
	if (window.count >= state.rateLimit) {
		const retryAfter = Math.max(1, Math.ceil((window.start + state.windowMs - now) / 1000));
		return {
			status: 429,
			headers: { ...headers, 'x-ratelimit-remaining': '0', 'retry-after': String(retryAfter) },
			body: { code: 'too_many_requests', message: 'Too many requests' }
		};
	}
	window.count++;
	headers['x-ratelimit-remaining'] = String(state.rateLimit - window.count);
	try {
		const answer = route(state, token, tokenText, request);
		return { ...answer, headers };
	} catch (error) {
		if (error instanceof WebflowFailure) return { status: error.status, headers, body: error.body };
		throw error;
	}
}

/** The items of a collection, as created and updated so far. */
export function itemsOf(state: WebflowState, collectionId: string): WebflowItemFixture[] {
	const collection = state.fixture.sites.flatMap((site) => site.collections).find((c) => c.id === collectionId);
	if (!collection) throw new Error(`no collection ${collectionId} in the fixture`);
	return (collection.items ??= []);
}
