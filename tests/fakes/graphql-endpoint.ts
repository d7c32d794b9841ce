// Runs one GraphQL request against a schema the way Shopify's endpoints do: syntax and validation errors come back
// as `errors` without `data`, execution errors beside `data`, all with status 200.
import {
	execute,
	getOperationAST,
	parse,
	validate,
	type DocumentNode,
	type ExecutionResult,
	type GraphQLFieldResolver,
	type GraphQLSchema,
	type GraphQLTypeResolver,
	type OperationDefinitionNode
} from 'graphql';

export interface GraphqlRequest {
	query?: unknown;
	variables?: unknown;
	operationName?: unknown;
}

export interface GraphqlRun<Ctx> {
	schema: GraphQLSchema;
	request: GraphqlRequest;
	/** Builds the context once the operation is known (for @inContext). */
	context: (operation: OperationDefinitionNode, variables: Record<string, unknown>) => Ctx;
	fieldResolver: GraphQLFieldResolver<unknown, Ctx>;
	typeResolver?: GraphQLTypeResolver<unknown, Ctx>;
	/** Called with every document that passed validation. */
	onDocument?: (document: DocumentNode) => void;
}

export async function runGraphql<Ctx>(run: GraphqlRun<Ctx>): Promise<ExecutionResult> {
	const { query, variables = {}, operationName } = run.request;
	if (typeof query !== 'string') {
		return { errors: [{ message: 'No query string was present' }] } as unknown as ExecutionResult;
	}
	let document: DocumentNode;
	try {
		document = parse(query);
	} catch (error) {
		return { errors: [error as never] };
	}
	const errors = validate(run.schema, document);
	if (errors.length > 0) return { errors };
	run.onDocument?.(document);
	const name = typeof operationName === 'string' ? operationName : undefined;
	const operation = getOperationAST(document, name);
	const variableValues = (variables ?? {}) as Record<string, unknown>;
	return execute({
		schema: run.schema,
		document,
		variableValues,
		operationName: name,
		contextValue: operation ? run.context(operation, variableValues) : undefined,
		fieldResolver: run.fieldResolver,
		typeResolver: run.typeResolver
	});
}
