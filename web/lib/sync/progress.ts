// The texts a sync run reports as it goes, in the order a run meets them. The site page's loader shows them; an
// auto-sync run writes them to the console.

/** Receives each progress text as the run reaches it; its result is ignored. */
export type Progress = (message: string) => unknown;

export const progressText = {
	fetchingItems: (key: string) => `Fetching Webflow Items for collection: ${key}`,
	loadingShop: 'Loading Shopify data...',
	creatingVendor: (name: string) => `Creating vendor: ${name}`,
	updatingCollection: (name: string) => `Updating collection: ${name}`,
	creatingCollection: (name: string) => `Creating collection: ${name}`,
	updatingProduct: (name: string) => `Updating Product: ${name}`,
	creatingProduct: (name: string) => `Creating product: ${name}`,
	synced: 'Synced!',
	/** Last, instead of "Synced!", when the run failed. */
	failed: (reason: string) => `Sync failed: ${reason}`
} as const;
