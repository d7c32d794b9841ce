// The sync benchmark (tools/bench-sync.sh): the integration suites' settings, with its own files in place of
// theirs, run one at a time.
import { defineConfig } from 'vitest/config';
import integration from '../integration/vitest.config';

export default defineConfig(async (env) => {
	const config = await integration(env);
	return {
		...config,
		test: {
			...config.test,
			include: ['tests/bench/sync-*.measure.ts'],
			testTimeout: 600_000,
			hookTimeout: 60_000
		}
	};
});
