// What a sync run sent: the create and update requests of each kind over all locales, counted when sent, whatever
// Webflow answered. Auto-sync reports them after each run.

export interface SyncCounters {
	product: number;
	collection: number;
	vendor: number;
}

export function noCounts(): SyncCounters {
	return { product: 0, collection: 0, vendor: 0 };
}
