// The start's two checks, timed on the page's performance timeline, so that a profile or the shell benchmark can
// tell their own round trips from the rest of the start.

/** The names under which the checks' durations appear among the page's `measure` entries. */
export const startTimings = {
	updateCheck: 'kestrova:update-check',
	signInCheck: 'kestrova:sign-in-check'
} as const;

/** Runs `step` and records its duration as a `measure` entry named `name`, whether it succeeds or fails. */
export async function timed<T>(name: string, step: () => Promise<T>): Promise<T> {
	const start = performance.now();
	try {
		return await step();
	} finally {
		performance.measure(name, { start, end: performance.now() });
	}
}
