import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real executable; they run one at a time (one WebDriver session each). The time-outs
// only end a test that hangs: a test waits on what the app does, however long a loaded machine takes.
export default defineConfig({
	test: {
		include: ['tests/e2e/**/*.e2e.ts'],
		environment: 'node',
		fileParallelism: false,
		testTimeout: 120_000,
		hookTimeout: 120_000
	}
});
