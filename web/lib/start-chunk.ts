// Splits the interface's script in two for the start: what the start and sign-in pages can reach, and the signed-in
// pages (site list, collection wizard, sync) with what only they use. The start loads and compiles the first file
// only; the second comes when a signed-in page is first shown. Used by vite.config.ts only (Node side).
import type { Plugin } from 'vite';

/** The imports of one module, as the bundler found them. */
export interface ModuleImports {
	imported: readonly string[];
	dynamicallyImported: readonly string[];
}

/**
 * The modules reachable from `entries` through static and dynamic imports without passing through a module that
 * `signedIn` names: those, and all that only they reach, stay out.
 */
export function startModules(
	entries: readonly string[],
	importsOf: (id: string) => ModuleImports | null,
	signedIn: (id: string) => boolean
): Set<string> {
	const reached = new Set<string>();
	const queue = [...entries];
	while (queue.length > 0) {
		const id = queue.pop()!;
		if (reached.has(id) || signedIn(id)) continue;
		reached.add(id);
		const imports = importsOf(id);
		if (imports) queue.push(...imports.imported, ...imports.dynamicallyImported);
	}
	return reached;
}

const signedInRoute = /\/web\/routes\/app\//;
// The router's own module for each route's page or layout, which imports the route's component.
const routeNode = /\/generated\/client-optimized\/nodes\/\d+\.js$/;

/** The browser build's two script files: "start" and "pages". The server build is left as it is. */
export function startChunk(): Plugin {
	const start = new Set<string>();
	let browser = false;
	return {
		name: 'kestrova-start-chunk',
		enforce: 'post',
		config(config) {
			browser = !config.build?.ssr;
			if (!browser) return;
			return {
				build: {
					rollupOptions: {
						output: {
							codeSplitting: {
								groups: [
									{ name: 'start', test: (id: string) => start.has(id) },
									{ name: 'pages', test: (id: string) => !start.has(id) }
								]
							}
						}
					}
				}
			};
		},
		buildEnd() {
			if (!browser) return;
			const importsOf = (id: string): ModuleImports | null => {
				const info = this.getModuleInfo(id);
				return info ? { imported: info.importedIds, dynamicallyImported: info.dynamicallyImportedIds } : null;
			};
			const signedIn = (id: string) =>
				signedInRoute.test(id) ||
				(routeNode.test(id) && (importsOf(id)?.imported ?? []).some((imported) => signedInRoute.test(imported)));
			const entries = [...this.getModuleIds()].filter((id) => this.getModuleInfo(id)?.isEntry);
			for (const id of startModules(entries, importsOf, signedIn)) start.add(id);
		}
	};
}
