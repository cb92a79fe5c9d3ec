// check-fails
#bogus
