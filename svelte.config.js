import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// Every route is prerendered into build/, which the host packs into its asset table. The host answers any path
		// without a file of its own with index.html, so index.html is the fallback shell: it replaces the prerendered
		// root page and, unlike the other shells, refers to the interface's files by absolute paths, which hold at
		// any depth.
		adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', precompress: false, strict: true }),
		files: {
			// Everything not named here (hooks, params, error template) is looked up under web/ too.
			src: 'web',
			routes: 'web/routes',
			lib: 'web/lib',
			assets: 'web/static',
			appTemplate: 'web/app.html'
		},
		alias: {
			$components: 'web/components'
		},
		paths: {
			relative: true
		},
		output: {
			// No file per route: the start needs no further request after the shell's own, and the sign-in page none
			// when the start leads there. The build then splits off the signed-in pages into a second script and
			// style sheet (web/lib/start-chunk.ts), so that the start does not compile them. Inlined into the shells
			// instead, the script held the splash's first paint back until it had run.
			bundleStrategy: 'single'
		},
		version: {
			name: '1712736175492'
		}
	}
};

export default config;
