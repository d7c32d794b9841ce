// The part of the Admin GraphQL API (2023-10) that the app uses: metaobjects by handle or id. The schema below is
// that API's own shape for these fields, so documents are validated as the service would.
import { buildSchema, type GraphQLFieldResolver } from 'graphql';
import { runGraphql, type GraphqlRequest } from './graphql-endpoint';
import type { MetaobjectFixture } from './fixture';
import type { ShopState } from './storefront';

export const adminSchema = buildSchema(`
	scalar DateTime
	scalar JSON
	scalar URL

	input MetaobjectHandleInput {
		type: String!
		handle: String!
	}

	type MetaobjectField {
		key: String!
		value: String
		type: String!
		jsonValue: JSON
	}

	type Metaobject {
		id: ID!
		handle: String!
		type: String!
		displayName: String!
		updatedAt: DateTime!
		field(key: String!): MetaobjectField
		fields: [MetaobjectField!]!
	}

	type QueryRoot {
		metaobject(id: ID!): Metaobject
		metaobjectByHandle(handle: MetaobjectHandleInput!): Metaobject
	}

	schema {
		query: QueryRoot
	}
`);

type Source = Record<string, unknown>;

function metaobjectNode(object: MetaobjectFixture): Source {
	return {
		displayName: object.handle,
		updatedAt: '2024-01-01T00:00:00Z',
		...object,
		fields: object.fields.map((field) => ({ type: 'single_line_text_field', jsonValue: field.value, ...field }))
	};
}

const fieldResolver: GraphQLFieldResolver<unknown, ShopState> = (source, args, shop, info) => {
	const objects = shop.fixture.metaobjects ?? [];
	const node = (source ?? {}) as Source;
	switch (`${info.parentType.name}.${info.fieldName}`) {
		case 'QueryRoot.metaobject': {
			const found = objects.find((object) => object.id === args.id);
			return found ? metaobjectNode(found) : null;
		}
		case 'QueryRoot.metaobjectByHandle': {
			const { type, handle } = args.handle as { type: string; handle: string };
			const found = objects.find((object) => object.type === type && object.handle === handle);
			return found ? metaobjectNode(found) : null;
		}
		case 'Metaobject.field':
			return ((node.fields ?? []) as Source[]).find((field) => field.key === args.key) ?? null;
		default:
			return node[info.fieldName] ?? null;
	}
};

export function adminRequest(shop: ShopState, request: GraphqlRequest) {
	return runGraphql<ShopState>({ schema: adminSchema, request, context: () => shop, fieldResolver });
}
