// What a sync run wrote: the creations and updates of each kind over all locales that Webflow accepted. Auto-sync
// reports them after each run.

export interface SyncCounters {
	product: number;
	collection: number;
	vendor: number;
}

export function noCounts(): SyncCounters {
	return { product: 0, collection: 0, vendor: 0 };
}
