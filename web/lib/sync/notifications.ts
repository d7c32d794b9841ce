// The desktop notifications of auto-sync: their fixed texts, and the permission rule that both starts apply.
import { isPermissionGranted, requestPermission } from '$lib/host/notification';
import type { SyncCounters } from './counters';

/** The local time of day a run is due, as the platform writes it ("4:58:07 PM" in US English). */
const timeText = (due: Date) => due.toLocaleTimeString();

// The summary's second line is set off by a line of three tabs, as notification centres show it.
const nextCheck = (due: Date) => `\n\t\t\t\nNext check at ${timeText(due)}`;

export const notificationText = {
	siteEnabledTitle: (name: string) => `AutoSync Enabled - ${name}`,
	siteEnabledBody: 'Products will be periodically synced',
	runTitle: (name: string) => `AutoSync ${name}`,
	runStartBody: 'Checking data...',
	runSummaryBody: (counters: SyncCounters, due: Date) =>
		`Modified ${counters.collection} collections, ${counters.product} products and ${counters.vendor} vendors.` +
		nextCheck(due),
	/** With the run's failure in words, when there are any. */
	runFailedBody: (due: Date, reason?: string) => `Sync failed${reason ? `: ${reason}` : '.'}${nextCheck(due)}`,
	globalEnabledTitle: 'AutoSync Enabled',
	globalEnabledBody: (names: readonly string[]) =>
		`Products will be periodically synced for sites: ${names.join(', ')}`
} as const;

/** Whether notifications may be shown: granted already, or granted when asked now. */
export async function notificationsAllowed(): Promise<boolean> {
	if (await isPermissionGranted()) return true;
	return (await requestPermission()) === 'granted';
}
