import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
	plugins: [sveltekit()],
	test: {
		include: ['web/**/*.spec.ts'],
		environment: 'node',
		// Bridge fakes are installed with vi.stubGlobal; each test starts without them.
		unstubGlobals: true
	}
});
