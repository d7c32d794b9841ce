// Facts about the operating system.
import { invoke } from './core';

/** The platform's name, such as "macos", "linux" or "windows". */
export function platform(): Promise<string> {
	return invoke<string>('plugin:os|platform');
}
