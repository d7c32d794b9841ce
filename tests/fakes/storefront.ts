// The Storefront GraphQL API (2024-01) of one shop: the app's documents run with the `graphql` package against the
// real published schema, so a wrong field, argument, variable type or directive fails as it would at Shopify.
// Resolvers read the shop's fixture; @inContext(language:) picks translations.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import {
	GraphQLError,
	buildClientSchema,
	getDirectiveValues,
	getNamedType,
	getVariableValues,
	type GraphQLFieldResolver,
	type GraphQLResolveInfo,
	type IntrospectionQuery
} from 'graphql';
import { runGraphql, type GraphqlRequest } from './graphql-endpoint';
import {
	isLocalized,
	type CustomerFixture,
	type MetafieldFixture,
	type MetaobjectFixture,
	type ShopFixture
} from './fixture';

const require = createRequire(import.meta.url);

function loadSchema() {
	const json = JSON.parse(readFileSync(require.resolve('@shopify/hydrogen-react/storefront.schema.json'), 'utf8'));
	return buildClientSchema((json.data ?? json) as IntrospectionQuery);
}

export const storefrontSchema = loadSchema();

export interface CustomerSession {
	customerId: string;
	/** ISO date and time. */
	expiresAt: string;
}

/** What a shop keeps between requests. */
export interface ShopState {
	store: string;
	fixture: ShopFixture;
	/** Customer access tokens handed out and not deleted, by token. */
	sessions: Map<string, CustomerSession>;
}

export function shopState(store: string, fixture: ShopFixture): ShopState {
	return { store, fixture, sessions: new Map() };
}

interface Context {
	shop: ShopState;
	language: string;
	now: number;
}

type Source = Record<string, unknown>;
type Args = Record<string, unknown>;
type Resolver = (source: Source, args: Args, context: Context, info: GraphQLResolveInfo) => unknown;

const DAY_MS = 24 * 60 * 60 * 1000;

function localize(value: unknown, context: Context): unknown {
	if (!isLocalized(value)) return value;
	const primary = context.shop.fixture.languages?.[0] ?? 'EN';
	const values = value.$lang;
	return values[context.language] ?? values[primary] ?? Object.values(values)[0];
}

const cursorOf = (index: number) => Buffer.from(`cursor:${index}`).toString('base64');

function indexOfCursor(cursor: unknown): number {
	if (typeof cursor !== 'string') return -1;
	const match = /^cursor:(\d+)$/.exec(Buffer.from(cursor, 'base64').toString());
	if (!match) throw new GraphQLError(`Invalid cursor for current pagination sort.`);
	return Number(match[1]);
}

/** A page of a list, as a Shopify connection (edges, nodes, pageInfo). */
function connection(list: unknown[], args: Args): Source {
	const first = args.first as number | null | undefined;
	const last = args.last as number | null | undefined;
	if (first == null && last == null) throw new GraphQLError('you must provide one of first or last');
	if ((first ?? 0) > 250 || (last ?? 0) > 250) {
		throw new GraphQLError('The maximum number of items you can request in a single page is 250.');
	}
	let start = args.after != null ? indexOfCursor(args.after) + 1 : 0;
	let end = args.before != null ? indexOfCursor(args.before) : list.length;
	if (first != null) end = Math.min(end, start + first);
	if (last != null) start = Math.max(start, end - last);
	const edges = list.slice(start, end).map((node, i) => ({ cursor: cursorOf(start + i), node }));
	return {
		edges,
		nodes: edges.map((edge) => edge.node),
		pageInfo: {
			hasNextPage: end < list.length,
			hasPreviousPage: start > 0,
			startCursor: edges[0]?.cursor ?? null,
			endCursor: edges.at(-1)?.cursor ?? null
		}
	};
}

/** A metafield as the API shows it: list types name their files under `references`, single ones under `reference`. */
function metafieldNode(owner: string, field: MetafieldFixture): Source {
	const list = field.type.startsWith('list.');
	return {
		__typename: 'Metafield',
		id: `gid://shopify/Metafield/${Buffer.from(`${owner}/${field.namespace}.${field.key}`).toString('hex').slice(0, 24)}`,
		createdAt: '2024-01-01T00:00:00Z',
		updatedAt: '2024-01-01T00:00:00Z',
		description: null,
		...field,
		reference: list ? null : (field.references?.[0] ?? null),
		references: list ? (field.references ?? null) : null
	};
}

function findMetafield(source: Source, namespace: unknown, key: unknown): Source | null {
	const fields = (source.metafields ?? []) as MetafieldFixture[];
	const found = fields.find((field) => field.key === key && (namespace == null || field.namespace === namespace));
	return found ? metafieldNode(String(source.id), found) : null;
}

function customerNode(customer: CustomerFixture): Source {
	return {
		__typename: 'Customer',
		displayName: customer.displayName ?? [customer.firstName, customer.lastName].filter(Boolean).join(' '),
		phone: null,
		acceptsMarketing: false,
		createdAt: '2024-01-01T00:00:00Z',
		updatedAt: '2024-01-01T00:00:00Z',
		...customer
	};
}

const visibleMetaobjects = (shop: ShopState): MetaobjectFixture[] =>
	(shop.fixture.metaobjects ?? []).filter((object) => object.storefront !== false);

function metaobjectNode(object: MetaobjectFixture): Source {
	return { __typename: 'Metaobject', updatedAt: '2024-01-01T00:00:00Z', onlineStoreUrl: null, seo: null, ...object };
}

const products = (shop: ShopState): Source[] =>
	(shop.fixture.products ?? []).map((product) => ({ __typename: 'Product', ...product }));
const collections = (shop: ShopState): Source[] =>
	(shop.fixture.collections ?? []).map((collection) => ({ __typename: 'Collection', ...collection }));

function byIdOrHandle(list: Source[], args: Args, context: Context): Source | null {
	return (
		list.find((node) => (args.id != null ? node.id === args.id : localize(node.handle, context) === args.handle)) ??
		null
	);
}

function truncated(value: unknown, args: Args, context: Context): unknown {
	const text = localize(value, context);
	const limit = args.truncateAt as number | null | undefined;
	return typeof text === 'string' && limit != null && text.length > limit ? text.slice(0, limit) : text;
}

const resolvers: Record<string, Record<string, Resolver>> = {
	QueryRoot: {
		customer: (_s, args, { shop, now }) => {
			const session = shop.sessions.get(String(args.customerAccessToken));
			if (!session || Date.parse(session.expiresAt) <= now) return null;
			const customer = shop.fixture.customers?.find((candidate) => candidate.id === session.customerId);
			return customer ? customerNode(customer) : null;
		},
		metaobject: (_s, args, { shop }) => {
			const handle = args.handle as { type: string; handle: string } | undefined;
			const found = visibleMetaobjects(shop).find((object) =>
				args.id != null ? object.id === args.id : object.type === handle?.type && object.handle === handle?.handle
			);
			return found ? metaobjectNode(found) : null;
		},
		metaobjects: (_s, args, { shop }) =>
			connection(
				visibleMetaobjects(shop)
					.filter((object) => object.type === args.type)
					.map(metaobjectNode),
				args
			),
		products: (_s, args, { shop }) => connection(products(shop), args),
		collections: (_s, args, { shop }) => connection(collections(shop), args),
		product: (_s, args, context) => byIdOrHandle(products(context.shop), args, context),
		collection: (_s, args, context) => byIdOrHandle(collections(context.shop), args, context),
		shop: (_s, _a, { shop }) => ({
			__typename: 'Shop',
			id: 'gid://shopify/Shop/1',
			name: shop.fixture.name ?? shop.store,
			moneyFormat: shop.fixture.moneyFormat ?? '${{amount}}',
			description: null,
			primaryDomain: { host: `${shop.store}.myshopify.com`, url: `https://${shop.store}.myshopify.com`, sslEnabled: true }
		}),
		localization: (_s, _a, { shop, language }) => {
			const languageNode = (isoCode: string) => ({ isoCode, name: isoCode, endonymName: isoCode });
			const languages = shop.fixture.languages ?? ['EN'];
			return {
				availableLanguages: languages.map(languageNode),
				language: languageNode(languages.includes(language) ? language : (languages[0] ?? 'EN'))
			};
		}
	},
	Mutation: {
		customerAccessTokenCreate: (_s, args, { shop, now }) => {
			const { email, password } = args.input as { email: string; password: string };
			const customer = shop.fixture.customers?.find((c) => c.email === email && c.password === password);
			if (!customer) {
				const message = 'Unidentified customer';
				return {
					customerAccessToken: null,
					customerUserErrors: [{ code: 'UNIDENTIFIED_CUSTOMER', field: null, message }],
					userErrors: [{ field: null, message }]
				};
			}
			const accessToken = randomBytes(16).toString('hex');
			const expiresAt = new Date(now + (shop.fixture.sessionLifetimeMs ?? 30 * DAY_MS)).toISOString();
			shop.sessions.set(accessToken, { customerId: customer.id, expiresAt });
			return { customerAccessToken: { accessToken, expiresAt }, customerUserErrors: [], userErrors: [] };
		},
		customerAccessTokenDelete: (_s, args, { shop }) => {
			const token = String(args.customerAccessToken);
			if (!shop.sessions.delete(token)) {
				return {
					deletedAccessToken: null,
					deletedCustomerAccessTokenId: null,
					userErrors: [{ field: ['customerAccessToken'], message: 'access token does not exist' }]
				};
			}
			return {
				deletedAccessToken: token,
				deletedCustomerAccessTokenId: `gid://shopify/CustomerAccessToken/${token.slice(0, 8)}`,
				userErrors: []
			};
		}
	},
	Product: {
		collections: (source, args, context) => {
			const ids = (source.collections ?? []) as string[];
			const all = collections(context.shop);
			return connection(
				ids.map((id) => all.find((collection) => collection.id === id)).filter(Boolean) as Source[],
				args
			);
		},
		description: (source, args, context) => truncated(source.description ?? '', args, context)
	},
	Collection: {
		description: (source, args, context) => truncated(source.description ?? '', args, context)
	},
	Metaobject: {
		field: (source, args) => ((source.fields ?? []) as Source[]).find((field) => field.key === args.key) ?? null
	}
};

/** Fields that any type implementing HasMetafields answers alike. */
const metafieldResolvers: Record<string, Resolver> = {
	metafield: (source, args) => findMetafield(source, args.namespace, args.key),
	metafields: (source, args) =>
		(args.identifiers as { namespace?: string; key: string }[]).map((id) =>
			findMetafield(source, id.namespace, id.key)
		)
};

const fieldResolver: GraphQLFieldResolver<unknown, Context> = (source, args, context, info) => {
	const own = resolvers[info.parentType.name]?.[info.fieldName] ?? metafieldResolvers[info.fieldName];
	const node = (source ?? {}) as Source;
	if (own) return own(node, args, context, info);
	const value = localize(node[info.fieldName], context);
	if (Array.isArray(value) && getNamedType(info.returnType).name.endsWith('Connection')) {
		return connection(value, args);
	}
	return value ?? null;
};

/** Answers one Storefront GraphQL request of the shop. */
export async function storefrontRequest(shop: ShopState, request: GraphqlRequest, now = Date.now()) {
	return runGraphql<Context>({
		schema: storefrontSchema,
		request,
		context: (operation, variables) => {
			const directive = storefrontSchema.getDirective('inContext');
			const coerced = getVariableValues(storefrontSchema, operation.variableDefinitions ?? [], variables);
			const values =
				directive && coerced.coerced ? getDirectiveValues(directive, operation, coerced.coerced) : undefined;
			const primary = shop.fixture.languages?.[0] ?? 'EN';
			return { shop, language: (values?.language as string | undefined) ?? primary, now };
		},
		fieldResolver,
		typeResolver: (value) => (value as Source).__typename as string
	});
}
