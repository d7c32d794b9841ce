// Sync runs of one site follow one another: a run reads the site's item indexes at its start and writes them back
// whole, so a second run that overlapped it (a manual sync during an auto-sync run of the same site) would create
// the same items again and overwrite the first run's records. Runs of different sites do not wait for each other.

// The last run started for each site, by site id; removed when nothing more is queued behind it.
const lastRuns = new Map<string, Promise<void>>();

/** Runs `run` once every earlier run of the same site has ended, whatever their outcome. */
export function afterEarlierRuns<T>(siteId: string, run: () => Promise<T>): Promise<T> {
	const earlier = lastRuns.get(siteId) ?? Promise.resolve();
	const result = earlier.then(run);
	const ended = result.then(
		() => undefined,
		() => undefined
	);
	lastRuns.set(siteId, ended);
	void ended.then(() => {
		if (lastRuns.get(siteId) === ended) lastRuns.delete(siteId);
	});
	return result;
}
