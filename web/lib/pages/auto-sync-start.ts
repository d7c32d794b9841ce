// What the pages say when "Enable Auto Sync" could not start: its icon could not be put in the status bar, so the
// window stays. Any later failure of a start (a notification, a run) is not the page's to show.
import { StatusIconError } from '$lib/sync/status-icon';

export const autoSyncStartText = {
	noStatusBar:
		'Auto Sync runs behind an icon in the status bar, and this desktop has no status bar for it: add one (on GNOME, the AppIndicator extension) and try again',
	iconFailed: 'Could not show the Auto Sync icon in the status bar, try again'
} as const;

/** The text for a failed start, or the empty text when the failure came after the window was hidden. */
export function autoSyncStartFailure(error: unknown): string {
	if (!(error instanceof StatusIconError)) return '';
	return error.noStatusBar ? autoSyncStartText.noStatusBar : autoSyncStartText.iconFailed;
}
