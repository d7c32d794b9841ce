import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real executable; they run one at a time (one WebDriver session each).
export default defineConfig({
	test: {
		include: ['tests/e2e/**/*.e2e.ts'],
		environment: 'node',
		fileParallelism: false,
		testTimeout: 60_000,
		hookTimeout: 60_000
	}
});
