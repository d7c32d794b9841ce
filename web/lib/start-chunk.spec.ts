import { describe, expect, it } from 'vitest';
import { startModules, type ModuleImports } from './start-chunk';

// A small picture of the interface's graph: the entry reaches the router's table, which loads each route's node
// lazily; the start page and the sign-in page share the account client with the site list.
const graph: Record<string, Partial<ModuleImports>> = {
	entry: { imported: ['router'] },
	router: { dynamicallyImported: ['node-start', 'node-login', 'node-sites'] },
	'node-start': { imported: ['start-page'] },
	'node-login': { imported: ['login-page'] },
	'node-sites': { imported: ['sites-page'] },
	'start-page': { imported: ['account'] },
	'login-page': { imported: ['account', 'icons'], dynamicallyImported: ['navigation'] },
	'sites-page': { imported: ['account', 'sync', 'icons'] },
	account: { imported: ['session'] },
	sync: { imported: ['webflow', 'account'] },
	webflow: { imported: ['limiter'] },
	navigation: {},
	session: {},
	icons: {},
	limiter: {}
};

const importsOf = (id: string): ModuleImports | null => {
	const node = graph[id];
	return node ? { imported: node.imported ?? [], dynamicallyImported: node.dynamicallyImported ?? [] } : null;
};

describe('startModules', () => {
	it.each([
		{
			case: 'the signed-in page and what only it uses stay out; what the start shares with it, or loads lazily, stays in',
			signedIn: ['node-sites'],
			outside: ['node-sites', 'sites-page', 'sync', 'webflow', 'limiter']
		},
		{
			case: 'a cut at the page itself keeps its router node in',
			signedIn: ['sites-page'],
			outside: ['sites-page', 'sync', 'webflow', 'limiter']
		},
		{ case: 'nothing signed in: everything is in', signedIn: [], outside: [] }
	])('$case', ({ signedIn, outside }) => {
		const start = startModules(['entry'], importsOf, (id) => signedIn.includes(id));
		const all = Object.keys(graph);
		expect([...start].sort()).toEqual(all.filter((id) => !outside.includes(id)).sort());
	});

	it('follows a cycle once and takes a module it knows no imports of', () => {
		const cyclic: Record<string, string[]> = { a: ['b'], b: ['a', 'external'] };
		const start = startModules(
			['a'],
			(id) => (cyclic[id] ? { imported: cyclic[id], dynamicallyImported: [] } : null),
			() => false
		);
		expect([...start].sort()).toEqual(['a', 'b', 'external']);
	});
});
